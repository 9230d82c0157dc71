// A C++ consumer: uses the class and the flat functions of kelma::kelma.
#include <kelma.h>

#include <cstring>
#include <iostream>

int main() {
  KELMASDK::KELMA seat;  // never opened: no device is looked for
  const bool ok = seat.GetState() == KELMA_STATE_NOT_OPEN &&
                  std::strcmp(seat.GetVersion(), KELMA_VERSION_STRING) == 0 &&
                  kelmaGetState() == KELMA_STATE_NOT_OPEN;
  KELMASDK::Debug::Log("consumer");
  std::cout << "kelma " << seat.GetVersion() << " (C++ consumer): " << (ok ? "ok" : "FAILED")
            << "\n";
  return ok && std::strstr(kelmaGetBackLog(), "consumer\n") != nullptr ? 0 : 1;
}
