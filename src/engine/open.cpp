#include <exception>
#include <system_error>

#include "engine/client_operations.h"
#include "engine/profile_operations.h"
#include "engine/serial_link.h"
#include "engine/update_thread.h"
#include "log/seat_log.h"

namespace KELMASDK {
namespace {

int StartRun(ClientContext& context, bool discoverOnThread) {
  PacketExchange& exchange = *context.exchange;
  if (exchange.updateThread.joinable()) {
    // Opened and not yet closed: a second update thread would overwrite the record of the first.
    return -1;
  }
  const logging::ScopedSeatLog seatLog(&context.log);
  // The earlier run has been waited for; its stop request must not end the new run at once, and
  // the new connection starts with the latest packet, as the first run did.
  exchange.stopRequested.store(false);
  exchange.stopSignal.Clear();
  exchange.newData.store(true);
  exchange.updateThreadId.store(std::thread::id());
  context.running.store(true);
  context.reports.Restart();

  if (context.environment.recordingPath && !context.recorder.Active()) {
    if (const std::string path = context.environment.recordingPath(); !path.empty()) {
      // A file that cannot be made is logged; the seat moves all the same.
      context.recorder.Start(path);
    }
  }

  ChooseProfileForOpen(context);

  context.links.serial.bridge.reset();
  if (!discoverOnThread) {
    context.links.serial.bridge = MakeSerialLink(context);
  }

  try {
    exchange.updateThread = std::thread([&context, discoverOnThread] {
      const logging::ScopedSeatLog threadLog(&context.log);
      if (discoverOnThread) {
        try {
          context.links.serial.bridge = MakeSerialLink(context);
        } catch (const std::exception&) {
          // Out of memory: the start-up finds no link and ends as with no controller.
        }
      }
      ThreadUpdate(context);
    });
  } catch (const std::system_error&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "the KELMA update thread could not be started");
  }
  return 0;
}

}  // namespace

int Open(ClientContext& context) { return StartRun(context, false); }

int OpenInBackground(ClientContext& context) { return StartRun(context, true); }

}  // namespace KELMASDK
