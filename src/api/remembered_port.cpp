// The remembered port for tools: the serial layer's file, named and changed through the public
// header.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "kelma.h"
#include "platform/files.h"
#include "serial/port_discovery.h"

namespace {

std::string PortFile() { return KELMASDK::GetPortFileFolder() + "kelma_default_comport.txt"; }

// Copies as much of `text` as fits, with its zero.
void Copy(const std::string& text, char* out, int size) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

KELMA_EXTERN_C int kelma_remembered_port_file(char* path, int size) {
  if (path == nullptr || size < 1) {
    return -1;
  }
  try {
    const std::string file = PortFile();
    Copy(file, path, size);
    return static_cast<int>(file.size());
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_get_remembered_port(char* name, int size) {
  if (name == nullptr || size < 1) {
    return -1;
  }
  try {
    const auto [readable, stored] = KELMASDK::ReadDefaultPort(PortFile());
    Copy(readable ? stored : std::string(), name, size);
    return readable && !stored.empty() ? 1 : 0;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_set_remembered_port(const char* name) {
  if (name == nullptr || *name == '\0') {
    return -1;
  }
  try {
    const std::string port = name;
    KELMASDK::WriteDefaultPort(PortFile(), port);
    const auto [readable, stored] = KELMASDK::ReadDefaultPort(PortFile());
    return readable && stored == port ? 0 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_forget_remembered_port(void) {
  try {
    return KELMASDK::platform::RemoveSmallFile(PortFile());
  } catch (const std::exception&) {
    return -1;
  }
}
