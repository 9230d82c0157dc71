// The local channel on POSIX: Unix-domain stream sockets in a folder of this user alone,
// `$XDG_RUNTIME_DIR/kelma` (when the runtime folder is a private folder of this user) or else
// `<temporary folder>/kelma-<uid>`, made 0700 and checked to be a real folder of this user that
// nobody else may enter (not a link). Each peer's user is checked on both sides (SO_PEERCRED).
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/local_channel.h"

namespace KELMASDK::platform {
namespace {

// A real folder (not a link) of this user that no one else may read, write or enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::string FolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    return std::string(runtime) + "/kelma";
  }
  std::string temp = TempFolder();
  return temp + "kelma-" + std::to_string(geteuid());
}

// The folder, made when `create` and missing; "" with the reason when it is not private.
std::string Folder(bool create, std::string& why) {
  const std::string folder = FolderPath();
  if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "the local channel's folder " + folder + " cannot be made (" + std::strerror(errno) + ")";
    return "";
  }
  if (!IsPrivateFolder(folder)) {
    why = "the local channel's folder " + folder +
          " is not a private folder of this user (it must be a folder, not a link, owned by "
          "this user, mode 0700)";
    return "";
  }
  return folder;
}

bool SocketPath(const std::string& folder, const std::string& name, sockaddr_un& address,
                std::string& path, std::string& why) {
  path = folder + "/" + name + ".sock";
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    why = "the local channel's path " + path + " is too long for a socket";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == geteuid();
}

class SocketConnection final : public LocalConnection {
 public:
  explicit SocketConnection(int fd) noexcept : fd_(fd) {}
  ~SocketConnection() override { close(fd_); }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  long Send(const void* data, std::size_t size) noexcept override {
    const ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      return static_cast<long>(sent);
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  }

  long Receive(void* data, std::size_t size) noexcept override {
    const ssize_t got = recv(fd_, data, size, MSG_DONTWAIT);
    if (got > 0) {
      return static_cast<long>(got);
    }
    if (got == 0) {
      return -1;  // the peer has closed
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  }

 private:
  int fd_;
};

class SocketListener final : public LocalListener {
 public:
  SocketListener(int fd, std::string path, ino_t inode) noexcept
      : fd_(fd), path_(std::move(path)), inode_(inode) {}
  ~SocketListener() override {
    close(fd_);
    // The name is removed only while it is still this listener's socket.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_) {
      unlink(path_.c_str());
    }
  }
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  std::unique_ptr<LocalConnection> Accept(bool& refused) noexcept override {
    refused = false;
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      return nullptr;
    }
    if (!PeerIsThisUser(fd)) {
      close(fd);
      refused = true;
      return nullptr;
    }
    return std::make_unique<SocketConnection>(fd);
  }

 private:
  int fd_;
  std::string path_;
  ino_t inode_;
};

// A connected stream socket to the path; -1 when nothing listens there.
int ConnectTo(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The socket's address and path for a channel name, in the channel folder (made when `make`);
// false with the reason.
bool ChannelAddress(const std::string& name, bool make, const char* nameRule, sockaddr_un& address,
                    std::string& path, std::string& why) {
  if (!IsChannelName(name)) {
    why = "\"" + name + "\" is not a channel name" + nameRule;
    return false;
  }
  const std::string folder = Folder(make, why);
  return !folder.empty() && SocketPath(folder, name, address, path, why);
}

}  // namespace

std::string LocalChannelPlace(std::string& why) { return Folder(false, why); }

std::unique_ptr<LocalListener> ListenLocal(const std::string& name, std::string& why) {
  sockaddr_un address{};
  std::string path;
  if (!ChannelAddress(name, true, " (1 to 48 letters, digits, '-', '_', '.')", address, path,
                      why)) {
    return nullptr;
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
      why = path + " exists and is not a channel of this user";
      return nullptr;
    }
    const int live = ConnectTo(address);
    if (live >= 0) {
      close(live);
      why = "the channel name " + name + " is in use by another process";
      return nullptr;
    }
    unlink(path.c_str());  // left by a process that has ended
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("no socket (") + std::strerror(errno) + ")";
    return nullptr;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0 || lstat(path.c_str(), &info) != 0) {
    why = "the socket " + path + " cannot be made (" + std::strerror(errno) + ")";
    close(fd);
    return nullptr;
  }
  return std::make_unique<SocketListener>(fd, path, info.st_ino);
}

std::unique_ptr<LocalConnection> ConnectLocal(const std::string& name, std::string& why) {
  sockaddr_un address{};
  std::string path;
  if (!ChannelAddress(name, false, "", address, path, why)) {
    return nullptr;
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
    why = "no channel " + name + " of this user";
    return nullptr;
  }
  const int fd = ConnectTo(address);
  if (fd < 0) {
    why = "the channel " + name + " does not answer (its process has ended?)";
    return nullptr;
  }
  if (!PeerIsThisUser(fd)) {
    close(fd);
    why = "the channel " + name + " is served by another user";
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_unique<SocketConnection>(fd);
}

std::vector<std::string> ListLocalChannels() {
  std::vector<std::string> names;
  std::string why;
  const std::string folder = Folder(false, why);
  if (folder.empty()) {
    return names;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    const std::string suffix = ".sock";
    if (file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string name = file.substr(0, file.size() - suffix.size());
    struct stat info {};
    if (IsChannelName(name) && lstat((folder + "/" + file).c_str(), &info) == 0 &&
        S_ISSOCK(info.st_mode) && info.st_uid == geteuid()) {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace KELMASDK::platform
