#include "protocol/device_connection.h"

namespace KELMASDK {

const char* StateMessage(int32_t state) noexcept {
  switch (state) {
    case NoDevice:
    case UnknownDevice:
      return "There is no KELMA available.";
    case OriginFailed:
      return "Failure to return to the original point.";
    case OriginTimeout:
      return "Time-out to return to the original point.";
    case ShutDown:
      return "The KELMA actuator has shut down.";
    case Initial:
      return "KELMA is in an initial state.";
    case Stopped:
      return "The KELMA actuator has stopped.";
    default:
      // SerialTimeout, Running, Restart and unknown numbers.
      return nullptr;
  }
}

}  // namespace KELMASDK
