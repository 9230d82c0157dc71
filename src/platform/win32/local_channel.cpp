// The local channel on Windows: a named pipe \\.\pipe\kelma-<user SID>-NAME whose DACL grants
// the current user alone, made with FILE_FLAG_FIRST_PIPE_INSTANCE (a pipe of that name that
// someone made before makes the listen fail instead of being squatted) and
// PIPE_REJECT_REMOTE_CLIENTS. Each end checks that the other's process runs as this user.
// Overlapped I/O, polled: no call waits.
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/local_channel.h"
#include "platform/utf8.h"

namespace KELMASDK::platform {
namespace {

constexpr DWORD kOutBuffer = 64 * 1024;
constexpr DWORD kInBuffer = 4096;
constexpr std::size_t kSendChunk = 16 * 1024;

struct Handle {
  HANDLE value = nullptr;
  ~Handle() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) {
      CloseHandle(value);
    }
  }
};

// The user of a token as a SID, copied out; empty when the system does not tell.
std::vector<unsigned char> TokenUserSid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const DWORD length = GetLengthSid(sid);
  std::vector<unsigned char> out(length);
  if (!CopySid(length, out.data(), sid)) {
    return {};
  }
  return out;
}

std::vector<unsigned char> ThisUserSid() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.value)) {
    return {};
  }
  return TokenUserSid(token.value);
}

std::vector<unsigned char> ProcessUserSid(ULONG pid) {
  Handle process;
  process.value = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  Handle token;
  if (process.value == nullptr || !OpenProcessToken(process.value, TOKEN_QUERY, &token.value)) {
    return {};
  }
  return TokenUserSid(token.value);
}

std::wstring SidText(const std::vector<unsigned char>& sid) {
  wchar_t* text = nullptr;
  if (sid.empty() || !ConvertSidToStringSidW(const_cast<unsigned char*>(sid.data()), &text)) {
    return L"";
  }
  std::wstring out = text;
  LocalFree(text);
  return out;
}

std::wstring Prefix(std::string& why) {
  const std::wstring sid = SidText(ThisUserSid());
  if (sid.empty()) {
    why = "the current user's SID is not known";
    return L"";
  }
  return L"kelma-" + sid + L"-";
}

// The folder of this user's channel names: a hint for the listing where the system cannot list
// its pipes (Wine). Security does not rest on it: a client checks the pipe's server itself.
std::wstring NamesFolder(const std::wstring& prefix) {
  const std::string temp = TempFolder();
  return temp.empty() ? L"" : FromUtf8(temp) + prefix + L"channels";
}

bool PipeExists(const std::wstring& path) {
  return WaitNamedPipeW(path.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Whether the process at the pipe's other end runs as this user.
bool PeerIsThisUser(HANDLE pipe, bool peerIsClient) {
  ULONG pid = 0;
  const BOOL known = peerIsClient ? GetNamedPipeClientProcessId(pipe, &pid)
                                  : GetNamedPipeServerProcessId(pipe, &pid);
  if (!known) {
    return false;
  }
  const std::vector<unsigned char> mine = ThisUserSid();
  const std::vector<unsigned char> theirs = ProcessUserSid(pid);
  return !mine.empty() && mine == theirs;
}

class PipeConnection final : public LocalConnection {
 public:
  explicit PipeConnection(HANDLE pipe, bool server) : pipe_(pipe), server_(server) {
    read_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StartRead();
  }
  ~PipeConnection() override {
    CancelIoEx(pipe_, nullptr);
    DWORD ignored = 0;
    if (reading_) {
      GetOverlappedResult(pipe_, &read_, &ignored, TRUE);
    }
    if (writing_) {
      GetOverlappedResult(pipe_, &write_, &ignored, TRUE);
    }
    if (server_) {
      DisconnectNamedPipe(pipe_);
    }
    CloseHandle(pipe_);
    CloseHandle(read_.hEvent);
    CloseHandle(write_.hEvent);
  }
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  long Send(const void* data, std::size_t size) noexcept override {
    if (gone_) {
      return -1;
    }
    if (writing_) {
      DWORD written = 0;
      if (!GetOverlappedResult(pipe_, &write_, &written, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) {
          return 0;  // the last chunk is still on its way: the peer is full
        }
        gone_ = true;
        return -1;
      }
      writing_ = false;
    }
    const std::size_t n = std::min(size, kSendChunk);
    std::memcpy(out_, data, n);
    ResetEvent(write_.hEvent);
    if (!WriteFile(pipe_, out_, static_cast<DWORD>(n), nullptr, &write_) &&
        GetLastError() != ERROR_IO_PENDING) {
      gone_ = true;
      return -1;
    }
    writing_ = true;  // the bytes are ours to send now, whenever the pipe takes them
    return static_cast<long>(n);
  }

  long Receive(void* data, std::size_t size) noexcept override {
    if (gone_) {
      return -1;
    }
    if (have_ == 0 && reading_) {
      DWORD got = 0;
      if (!GetOverlappedResult(pipe_, &read_, &got, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) {
          return 0;
        }
        gone_ = true;
        return -1;
      }
      reading_ = false;
      if (got == 0) {
        StartRead();
        return 0;
      }
      have_ = got;
      taken_ = 0;
    }
    if (have_ == 0) {
      return gone_ ? -1 : 0;
    }
    const std::size_t n = std::min<std::size_t>(size, have_ - taken_);
    std::memcpy(data, in_ + taken_, n);
    taken_ += static_cast<DWORD>(n);
    if (taken_ == have_) {
      have_ = taken_ = 0;
      StartRead();
    }
    return static_cast<long>(n);
  }

 private:
  void StartRead() noexcept {
    ResetEvent(read_.hEvent);
    if (!ReadFile(pipe_, in_, sizeof in_, nullptr, &read_) && GetLastError() != ERROR_IO_PENDING) {
      gone_ = true;
      return;
    }
    reading_ = true;
  }

  HANDLE pipe_;
  bool server_;
  OVERLAPPED read_{};
  OVERLAPPED write_{};
  bool reading_ = false;
  bool writing_ = false;
  bool gone_ = false;
  unsigned char in_[kInBuffer];
  DWORD have_ = 0;
  DWORD taken_ = 0;
  unsigned char out_[kSendChunk];
};

class PipeListener final : public LocalListener {
 public:
  PipeListener(std::wstring path, PSECURITY_DESCRIPTOR descriptor)
      : path_(std::move(path)), descriptor_(descriptor) {
    connect_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  // Leaves the name in the names folder while the listener lives.
  void Mark(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) {
      return;
    }
    CreateDirectoryW(folder.c_str(), nullptr);
    marker_ = folder + L"\\" + name;
    Handle file;
    file.value = CreateFileW(marker_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~PipeListener() override {
    if (!marker_.empty()) {
      DeleteFileW(marker_.c_str());
    }
    DropPending();
    CloseHandle(connect_.hEvent);
    LocalFree(descriptor_);
  }
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  // The next instance, waiting for a client; false when it cannot be made.
  bool Offer(bool first, std::string& why) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor_, FALSE};
    pending_ = CreateNamedPipeW(
        path_.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kOutBuffer, kInBuffer, 0, &attributes);
    if (pending_ == INVALID_HANDLE_VALUE) {
      pending_ = nullptr;
      why = GetLastError() == ERROR_ACCESS_DENIED
                ? "the pipe name is in use (by another process of this user, or made before by "
                  "someone else)"
                : "the pipe cannot be made (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    ResetEvent(connect_.hEvent);
    connected_ = false;
    if (!ConnectNamedPipe(pending_, &connect_)) {
      const DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected_ = true;
      } else if (error != ERROR_IO_PENDING) {
        DropPending();
        why = "the pipe cannot wait for clients (error " + std::to_string(error) + ")";
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<LocalConnection> Accept(bool& refused) noexcept override {
    refused = false;
    if (pending_ == nullptr) {
      std::string why;
      if (!Offer(false, why)) {
        return nullptr;
      }
    }
    if (!connected_) {
      DWORD ignored = 0;
      if (!GetOverlappedResult(pending_, &connect_, &ignored, FALSE)) {
        if (GetLastError() != ERROR_IO_INCOMPLETE) {
          DropPending();  // a client that came and went: offer a new instance next time
        }
        return nullptr;
      }
    }
    HANDLE pipe = pending_;
    pending_ = nullptr;
    if (!PeerIsThisUser(pipe, true)) {
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      refused = true;
      return nullptr;
    }
    try {
      return std::make_unique<PipeConnection>(pipe, true);
    } catch (...) {
      CloseHandle(pipe);
      return nullptr;
    }
  }

 private:
  void DropPending() noexcept {
    if (pending_ != nullptr) {
      CancelIoEx(pending_, &connect_);
      DWORD ignored = 0;
      GetOverlappedResult(pending_, &connect_, &ignored, TRUE);
      CloseHandle(pending_);
      pending_ = nullptr;
    }
  }

  std::wstring path_;
  std::wstring marker_;
  PSECURITY_DESCRIPTOR descriptor_;
  HANDLE pending_ = nullptr;
  OVERLAPPED connect_{};
  bool connected_ = false;
};

}  // namespace

std::string LocalChannelPlace(std::string& why) {
  const std::wstring prefix = Prefix(why);
  return prefix.empty() ? "" : ToUtf8(L"\\\\.\\pipe\\" + prefix);
}

std::unique_ptr<LocalListener> ListenLocal(const std::string& name, std::string& why) {
  if (!IsChannelName(name)) {
    why = "\"" + name + "\" is not a channel name (1 to 48 letters, digits, '-', '_', '.')";
    return nullptr;
  }
  const std::wstring prefix = Prefix(why);
  if (prefix.empty()) {
    return nullptr;
  }
  const std::wstring sid = SidText(ThisUserSid());
  // Protected DACL: full access for this user alone (no inherited entries, no one else).
  const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    why = "the pipe's security descriptor cannot be made";
    return nullptr;
  }
  const std::wstring path = L"\\\\.\\pipe\\" + prefix + FromUtf8(name);
  // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name that exists; not every system implements it
  // (under Wine a second first instance is made), so a name with a pipe already there is
  // refused here first as well.
  if (PipeExists(path)) {
    LocalFree(descriptor);
    why =
        "the pipe name is in use (by another process of this user, or made before by someone "
        "else)";
    return nullptr;
  }
  auto listener = std::make_unique<PipeListener>(path, descriptor);
  if (!listener->Offer(true, why)) {
    return nullptr;
  }
  listener->Mark(NamesFolder(prefix), FromUtf8(name));
  return listener;
}

std::unique_ptr<LocalConnection> ConnectLocal(const std::string& name, std::string& why) {
  if (!IsChannelName(name)) {
    why = "\"" + name + "\" is not a channel name";
    return nullptr;
  }
  const std::wstring prefix = Prefix(why);
  if (prefix.empty()) {
    return nullptr;
  }
  const std::wstring path = L"\\\\.\\pipe\\" + prefix + FromUtf8(name);
  // Identification only: the server may learn who connects, never act as this user.
  HANDLE pipe =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    why = GetLastError() == ERROR_PIPE_BUSY ? "the channel " + name + " is busy"
                                            : "no channel " + name + " of this user";
    return nullptr;
  }
  if (!PeerIsThisUser(pipe, false)) {
    CloseHandle(pipe);
    why = "the channel " + name + " is served by another user";
    return nullptr;
  }
  return std::make_unique<PipeConnection>(pipe, false);
}

std::vector<std::string> ListLocalChannels() {
  std::vector<std::string> names;
  std::string why;
  const std::wstring prefix = Prefix(why);
  if (prefix.empty()) {
    return names;
  }
  const auto add = [&](const std::string& name) {
    if (IsChannelName(name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  };
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(L"\\\\.\\pipe\\*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring file = found.cFileName;
      if (file.compare(0, prefix.size(), prefix) == 0) {
        add(ToUtf8(file.substr(prefix.size())));
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // The names the hosts left, of pipes that are there (a host that crashed left a stale one).
  const std::wstring folder = NamesFolder(prefix);
  if (!folder.empty()) {
    search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring file = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            PipeExists(L"\\\\.\\pipe\\" + prefix + file)) {
          add(ToUtf8(file));
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace KELMASDK::platform
