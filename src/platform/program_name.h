// The name of the program the library runs in.
#pragma once

#include <string>

namespace KELMASDK::platform {

// The program file's name in UTF-8, without its folder and without a final ".exe"; empty when
// the system does not tell.
std::string HostProgramName();

}  // namespace KELMASDK::platform
