// The system's list of serial ports.
#pragma once

#include <string>
#include <vector>

namespace KELMASDK::platform {

// Names from which OpenPort forms the path (UTF-8), in the system's order: the data of the values
// of HARDWARE\DEVICEMAP\SERIALCOMM on Windows; the serial devices of sysfs, sorted, on Linux.
std::vector<std::string> ListSystemSerialPorts();

}  // namespace KELMASDK::platform
