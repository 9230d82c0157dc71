#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/profile_file.h"

namespace KELMASDK::platform {

FileStamp StampOf(const std::string& path) noexcept {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return FileStamp{};
  }
  return FileStamp{
      .exists = true,
      .identity = static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40U),
      .size = static_cast<uint64_t>(info.st_size),
      .modifiedNs =
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
      .kind = static_cast<uint32_t>(info.st_mode & S_IFMT)};
}

bool IsOwnPrivateFolder(const std::string& path) noexcept {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

BoundedRead ReadBoundedFile(const std::string& path, std::size_t maxBytes) {
  BoundedRead result;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.fault = errno == ENOENT || errno == ENOTDIR ? ReadFault::Missing
                   : errno == ELOOP                    ? ReadFault::NotRegular
                                                       : ReadFault::Unreadable;
    return result;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    result.fault = ReadFault::NotRegular;
    return result;
  }
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    close(fd);
    result.fault = ReadFault::TooLarge;
    return result;
  }
  // The size may change while the file is read: read at most one byte more than allowed.
  result.content.resize(maxBytes + 1);
  std::size_t done = 0;
  while (done < result.content.size()) {
    const ssize_t count = read(fd, result.content.data() + done, result.content.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      close(fd);
      return BoundedRead{ReadFault::Unreadable, {}};
    }
  }
  close(fd);
  if (done > maxBytes) {
    return BoundedRead{ReadFault::TooLarge, {}};
  }
  result.content.resize(done);
  return result;
}

}  // namespace KELMASDK::platform
