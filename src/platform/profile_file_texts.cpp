/*
 * Turns a read fault into fixed text for messages; the strings are literals, so callers must not
 * free them.
 */
#include "platform/profile_file.h"

namespace KELMASDK::platform {

const char* DescribeReadFault(ReadFault fault) noexcept {
  switch (fault) {
    case ReadFault::None:
      return "read";
    case ReadFault::Missing:
      return "the file does not exist";
    case ReadFault::NotRegular:
      return "not a regular file (a link, a folder, a fifo or a device)";
    case ReadFault::TooLarge:
      return "the file is too large";
    case ReadFault::Unreadable:
      return "the file cannot be read";
  }
  // Reached only by a value outside the enumerators.
  return "the file cannot be read";
}

}  // namespace KELMASDK::platform
