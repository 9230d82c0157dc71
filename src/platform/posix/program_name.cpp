/*
 * Takes the running program's name from the kernel's link to its executable.
 */
#include "platform/program_name.h"

#include <unistd.h>

#include <array>

namespace KELMASDK::platform {

std::string HostProgramName() {
  std::array<char, 4096> buffer{};
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) {
    return std::string();
  }
  // readlink writes no terminating null, so the returned length bounds the string.
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace KELMASDK::platform
