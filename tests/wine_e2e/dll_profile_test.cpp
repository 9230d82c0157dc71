// A profile read by the real kelma.dll under Wine from a Windows path with non-ASCII characters,
// through the library-wide call and through a seat handle: loaded by the call, edited live,
// replaced by a folder and kept, then given up for no profile.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "kelma.h"

namespace {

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

// One way a host drives the DLL: the library-wide functions, or a seat handle of its own.
class Driver {
 public:
  explicit Driver(bool seatHandle)
      : seatHandle_(seatHandle), seat_(seatHandle ? kelma_seat_create() : nullptr) {}
  ~Driver() { kelma_seat_destroy(seat_); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool Made() const { return !seatHandle_ || seat_ != nullptr; }
  // Opens on the simulator's port: the remembered port, or the handle's choice.
  int Open(const std::string& port) {
    if (seat_ == nullptr) {
      e2e::RememberPort(port);
      return kelmaOpen();
    }
    const int chosen = kelma_seat_select_port(seat_, port.c_str());
    return chosen != 0 ? chosen : kelma_seat_open(seat_);
  }
  int Load(const std::string& path) {
    return seat_ == nullptr ? kelmaLoadProfile(path.c_str())
                            : kelma_seat_load_profile(seat_, path.c_str());
  }
  int Write(const _kelma_data_packet& packet) {
    return seat_ == nullptr ? kelmaWrite(&packet) : kelma_seat_write(seat_, &packet);
  }
  int Close() { return seat_ == nullptr ? kelmaClose() : kelma_seat_close(seat_); }
  void ClearBacklog() {
    if (seat_ == nullptr) {
      kelmaClearBackLog();
    } else {
      kelma_seat_clear_backlog(seat_);
    }
  }
  // The library-wide backlog, or the handle's own (read as BacklogText reads the other).
  std::string Backlog() {
    if (seat_ == nullptr) {
      return KELMASDK::test_support::BacklogText();
    }
    for (;;) {
      const unsigned int before = kelma_seat_get_backlog_size(seat_);
      const char* text = kelma_seat_get_backlog(seat_);
      if (kelma_seat_get_backlog_size(seat_) == before) {
        return std::string(text, before);
      }
    }
  }
  bool HasLine(const std::string& wanted) {
    return ("\n" + Backlog()).find("\n" + wanted + "\n") != std::string::npos;
  }
  // A call with nothing to take it is refused: no instance yet, or a null handle or path.
  void ExpectRefusedWithoutInstance(const std::string& path) {
    if (seat_ == nullptr) {
      EXPECT_EQ(kelmaLoadProfile(path.c_str()), -1);
    } else {
      EXPECT_EQ(kelma_seat_load_profile(nullptr, path.c_str()), -1);
      EXPECT_EQ(kelma_seat_load_profile(seat_, nullptr), -1);
    }
  }

 private:
  bool seatHandle_;
  kelma_seat* seat_;
};

// Loaded by the call, edited live, replaced by a folder and kept, then given up ("").
void LoadEditAndReplace(Driver& host, const Simulator& sim, const std::wstring& folder) {
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring path = folder + L"Sitz \u00e4\u00f6.json";
  ASSERT_NO_FATAL_FAILURE(
      WriteWide(path, "{\"version\": 1, \"inputs\": {\"pitch\": {\"invert\": true}}}"));
  const std::wstring broken = folder + L"kaputt \u00df.json";
  ASSERT_NO_FATAL_FAILURE(
      WriteWide(broken, "{\"version\": 1,\n\"inputs\": {\"pitch\": {\"gain\": 7}}}"));
  const std::string utf8 = Utf8(path);

  kelmaClearBackLog();
  host.ExpectRefusedWithoutInstance(utf8);
  ASSERT_EQ(host.Open(sim.Port()), 0);
  ASSERT_TRUE(sim.WaitForCommand("p80808080;"));
  EXPECT_FALSE(host.HasLine("No profile: the packets are sent as written.")) << host.Backlog();
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 1.0F;
  ASSERT_EQ(host.Write(packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("p03FCFC80;"));

  const std::string brokenUtf8 = Utf8(broken);
  EXPECT_EQ(host.Load(brokenUtf8), -1);
  EXPECT_TRUE(host.HasLine("The profile " + brokenUtf8 +
                           " is refused: line 2, key inputs.pitch.gain: 7 is outside 0 to 4."))
      << host.Backlog();
  ASSERT_EQ(host.Load(utf8), 0);
  EXPECT_TRUE(host.HasLine("The profile " + utf8 + " is active.")) << host.Backlog();
  // Blended over a second into the mirror image of pitch 1.
  ASSERT_EQ(host.Write(packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("pFC030380;"));

  // A live edit: half the pitch, not inverted; noticed within about a second and blended in.
  host.ClearBacklog();
  ASSERT_NO_FATAL_FAILURE(
      WriteWide(path, "{\"version\": 1, \"inputs\": {\"pitch\": {\"gain\": 0.5}}}\n"));
  ASSERT_TRUE(WaitFor([&] { return host.HasLine("The profile " + utf8 + " is active."); }));
  ASSERT_TRUE(sim.WaitForCommand("p40BFBF80;"));
  // Replaced by a folder: refused, and the edited profile stays (pitch -1 gives -0.5).
  host.ClearBacklog();
  ASSERT_TRUE(DeleteFileW(path.c_str()));
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  ASSERT_TRUE(WaitFor([&] {
    return host.HasLine("The profile " + utf8 +
                        " is refused: not a regular file (a link, a folder, a fifo or a device). "
                        "The profile before stays active.");
  })) << host.Backlog();
  packet.pitch = -1.0F;
  ASSERT_EQ(host.Write(packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("pBF404080;"));
  // No profile: pitch 0.5 blends from the profile's 0.25 to the 0.5 as written.
  host.ClearBacklog();
  ASSERT_EQ(host.Load(""), 0);
  EXPECT_TRUE(host.HasLine("No profile: the packets are sent as written.")) << host.Backlog();
  packet.pitch = 0.5F;
  ASSERT_EQ(host.Write(packet), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> motion = sim.MotionCommands();
    return !motion.empty() && motion.back() == "p40BFBF80;";
  })) << (sim.MotionCommands().empty() ? "" : sim.MotionCommands().back());
  EXPECT_EQ(host.Close(), 0);
  RemoveDirectoryW(path.c_str());
  DeleteFileW(broken.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(DllProfile, AProfileOnANonAsciiWindowsPathIsLoadedEditedLiveKeptAndGivenUp) {
  if (e2e::Env("KELMA_NETNS") != "1") {
    GTEST_SKIP() << "not in a network namespace of its own";
  }
  struct Case {
    const char* name;
    bool seatHandle;
    const char* simulator;  // run.sh's variable
  };
  const Case cases[] = {
      {"kelmaLoadProfile", false, "KELMA_E2E_PROFILE"},
      {"kelma_seat_load_profile", true, "KELMA_E2E_PROFILE_SEAT"},
  };
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Simulator sim(c.simulator);
    ASSERT_TRUE(sim.Present()) << "run through run.sh";
    Driver host(c.seatHandle);
    ASSERT_TRUE(host.Made());
    const std::wstring folder = std::wstring(temp, length) + L"kelma Profil\u00e9 \u00fc\u4e2d " +
                                std::wstring(c.name, c.name + std::strlen(c.name)) + L"\\";
    LoadEditAndReplace(host, sim, folder);
  }
}

}  // namespace
