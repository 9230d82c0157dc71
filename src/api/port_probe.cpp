// Questions to one serial port for a person who looks at the ports: the identification, then
// the firmware version and the serial number of a KELMA controller; never the start command.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "api/seat_handle.h"
#include "kelma.h"
#include "protocol/bridge.h"
#include "protocol/controller_models.h"
#include "protocol/wire_format.h"
#include "serial/port_claims.h"
#include "serial/serial_port.h"

namespace {

using namespace KELMASDK;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

std::string Answer(SerialPort& port, std::string_view command) {
  port.Write(std::string(command));
  return port.ReadLine();
}

}  // namespace

KELMA_EXTERN_C int kelma_port_probe(const char* port, kelma_port_answer* out) {
  if (port == nullptr || *port == '\0' || out == nullptr || out->size != sizeof(*out) ||
      PortNameFault(port) != nullptr) {
    return -1;
  }
  try {
    *out = kelma_port_answer{};
    out->size = sizeof(*out);
    out->model = -2;
    const std::string name = port;
    // A port that a seat of this process drives is not disturbed.
    const PortClaim claim(name);
    const std::unique_ptr<SerialPort> serial = claim.held() ? OpenSerialPort(name, false) : nullptr;
    if (serial == nullptr || !serial->opened) {
      Put(out->reason, "cannot be opened (in use, gone, or no serial port)");
      return 0;
    }
    serial->SetTimeouts(kReplyTimeoutMs);
    serial->PurgeReceived();
    const std::string identification = Answer(*serial, "d;");
    if (identification == kReplyTimeOut) {
      Put(out->reason, "no answer to \"d;\"");
      return 0;
    }
    Put(out->identification, identification);
    if (identification.find("KELMA") == std::string::npos) {
      Put(out->reason, "answered \"" + identification + "\": no KELMA controller");
      return 0;
    }
    out->answered = 1;
    const ControllerModel* model = ModelOfIdentification(identification);
    out->model = model != nullptr ? model->deviceModel : -2;
    Put(out->model_name, model != nullptr ? std::string(model->name) : "unknown model");
    const std::string version = Answer(*serial, kCommandVersion);
    const std::string number = Answer(*serial, kCommandSerialNumber);
    Put(out->firmware, version == kReplyTimeOut ? "" : version);
    Put(out->serial_number, number == kReplyTimeOut ? "" : number);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}
