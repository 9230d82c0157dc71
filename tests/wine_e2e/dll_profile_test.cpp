// A profile read by the real kelma.dll under Wine from a Windows path with non-ASCII characters:
// loaded by the call, edited live, then replaced by a folder and kept.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "kelma.h"

namespace {

using e2e::BacklogLines;
using e2e::InitialPacket;
using e2e::Simulator;
using e2e::WaitFor;

std::string Utf8(const std::wstring& wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

void WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

bool HasLine(const std::string& wanted) {
  const std::vector<std::string> lines = BacklogLines();
  for (const std::string& line : lines) {
    if (line == wanted) {
      return true;
    }
  }
  return false;
}

TEST(DllProfile, AProfileOnANonAsciiWindowsPathIsLoadedEditedLiveAndKept) {
  if (e2e::Env("KELMA_NETNS") != "1") {
    GTEST_SKIP() << "not in a network namespace of its own";
  }
  const Simulator sim("KELMA_E2E_PROFILE");
  ASSERT_TRUE(sim.Present()) << "run through run.sh";
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring folder = std::wstring(temp, length) + L"kelma Profilé \u00fc\u4e2d\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring path = folder + L"Sitz \u00e4\u00f6.json";
  ASSERT_NO_FATAL_FAILURE(
      WriteWide(path, "{\"version\": 1, \"inputs\": {\"pitch\": {\"invert\": true}}}"));
  const std::wstring broken = folder + L"kaputt \u00df.json";
  ASSERT_NO_FATAL_FAILURE(
      WriteWide(broken, "{\"version\": 1,\n\"inputs\": {\"pitch\": {\"gain\": 7}}}"));
  const std::string utf8 = Utf8(path);

  kelmaClearBackLog();
  EXPECT_EQ(kelmaLoadProfile(utf8.c_str()), -1);  // no instance yet
  e2e::RememberPort(sim.Port());
  ASSERT_EQ(kelmaOpen(), 0);
  ASSERT_TRUE(sim.WaitForCommand("p80808080;"));
  EXPECT_TRUE(HasLine("No profile: the packets are sent as written."));
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 1.0F;
  ASSERT_EQ(kelmaWrite(&packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("p03FCFC80;"));

  const std::string brokenUtf8 = Utf8(broken);
  EXPECT_EQ(kelmaLoadProfile(brokenUtf8.c_str()), -1);
  EXPECT_TRUE(HasLine("The profile " + brokenUtf8 +
                      " is refused: line 2, key inputs.pitch.gain: 7 is outside 0 to 4."))
      << kelmaGetBackLog();
  ASSERT_EQ(kelmaLoadProfile(utf8.c_str()), 0);
  EXPECT_TRUE(HasLine("The profile " + utf8 + " is active.")) << kelmaGetBackLog();
  // Blended over a second into the mirror image of pitch 1.
  ASSERT_EQ(kelmaWrite(&packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("pFC030380;"));

  // A live edit: half the pitch, not inverted; noticed within about a second and blended in.
  kelmaClearBackLog();
  ASSERT_NO_FATAL_FAILURE(
      WriteWide(path, "{\"version\": 1, \"inputs\": {\"pitch\": {\"gain\": 0.5}}}\n"));
  ASSERT_TRUE(WaitFor([&] { return HasLine("The profile " + utf8 + " is active."); }));
  ASSERT_TRUE(sim.WaitForCommand("p40BFBF80;"));
  // Replaced by a folder: refused, and the edited profile stays (pitch -1 gives -0.5).
  kelmaClearBackLog();
  ASSERT_TRUE(DeleteFileW(path.c_str()));
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  ASSERT_TRUE(WaitFor([&] {
    return HasLine("The profile " + utf8 +
                   " is refused: not a regular file (a link, a folder, a fifo or a device). The "
                   "profile before stays active.");
  })) << kelmaGetBackLog();
  packet.pitch = -1.0F;
  ASSERT_EQ(kelmaWrite(&packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("pBF404080;"));
  EXPECT_EQ(kelmaClose(), 0);
  RemoveDirectoryW(path.c_str());
  DeleteFileW(broken.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
