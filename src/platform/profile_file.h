// Reading a small settings file that its user may edit, replace or swap at any time (a
// profile): one bounded read of a regular file, and a cheap stamp that tells a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KELMASDK::platform {

// What a path names, and when and how large it was last written: two equal stamps mean the file
// has not changed (a replacement gets another identity or time).
struct FileStamp {
  bool exists = false;
  uint64_t identity = 0;  // the file's number on its volume (0 where the system gives none)
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  uint32_t kind = 0;  // the system's type bits of the path itself (a link is not followed)
  bool operator==(const FileStamp&) const = default;
};

// One status call on the UTF-8 path, without following a final symbolic link.
FileStamp StampOf(const std::string& path) noexcept;

enum class ReadFault { None, Missing, NotRegular, TooLarge, Unreadable };

struct BoundedRead {
  ReadFault fault = ReadFault::None;
  std::string content;  // the whole file when fault is None
};

// Reads the regular file at the UTF-8 path if it holds at most `maxBytes`; never reads more than
// one byte past that. A symbolic link, a folder, a fifo or a device is refused without waiting
// for it (the open neither follows a final link nor blocks).
BoundedRead ReadBoundedFile(const std::string& path, std::size_t maxBytes);

// True when the folder at the UTF-8 path (no trailing separator) is a real folder that only
// this user can change. On Windows, where the folders the library looks in are the user's own,
// true for any folder.
bool IsOwnPrivateFolder(const std::string& path) noexcept;

// "missing", "not a regular file" ... for messages.
const char* DescribeReadFault(ReadFault fault) noexcept;

}  // namespace KELMASDK::platform
