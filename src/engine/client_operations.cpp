#include "engine/client_operations.h"

#include <system_error>

namespace KELMASDK {
namespace {

bool OnUpdateThread(const PacketExchange& exchange) noexcept {
  return exchange.updateThreadId.load() == std::this_thread::get_id();
}

}  // namespace

int Close(ClientContext& context) {
  PacketExchange& exchange = *context.exchange;
  if (OnUpdateThread(exchange)) {
    // Called from the update callback, whose cycle holds updateMutex: waiting here would wait
    // for this very thread. The stop still takes effect once the cycle has ended.
    exchange.stopRequested.store(true);
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "KELMA::Close called on its own update thread");
  }
  // Set before the mutex is taken: a cycle that holds it while its controller floods or
  // trickles sees the request in the link's reads and ends.
  exchange.stopRequested.store(true);
  exchange.stopSignal.Raise();
  {
    const std::lock_guard<std::mutex> guard(exchange.updateMutex);
    exchange.stopRequested.store(true);
  }
  exchange.Wake();
  if (!exchange.updateThread.joinable()) {
    return 0;
  }
  try {
    exchange.updateThread.join();
  } catch (const std::system_error&) {
    throw std::system_error(std::make_error_code(std::errc::no_such_process),
                            "waiting for the KELMA update thread failed");
  }
  // The serial port is closed now, so that another opener can take it at once; the connection
  // of the run stays for the status queries.
  context.links.serial.bridge.reset();
  return 0;
}

int Write(ClientContext& context, const _kelma_data_packet* packet) noexcept {
  if (packet == nullptr) {
    return -1;
  }
  PacketExchange& exchange = *context.exchange;
  exchange.StoreSlot(*packet);
  // For the host watchdog: the count alone; the update thread reads the clock when it sees it
  // move.
  context.watchdog.writes.fetch_add(1, std::memory_order_release);
  exchange.newData.store(true);
  exchange.Wake();
  return 0;
}

void SetCallbackUpdateFunction(ClientContext& context, void (*callback)()) {
  PacketExchange& exchange = *context.exchange;
  if (OnUpdateThread(exchange)) {
    // From the update callback: this thread holds updateMutex for the running cycle already.
    context.updateCallback = callback;
    return;
  }
  const std::lock_guard<std::mutex> guard(exchange.updateMutex);
  context.updateCallback = callback;
}

void Destroy(ClientContext* context) noexcept {
  if (context == nullptr) {
    return;
  }
  PacketExchange& exchange = *context->exchange;
  if (OnUpdateThread(exchange)) {
    // The callback's cycle holds updateMutex, so the stop is seen when the cycle has ended.
    exchange.stopRequested.store(true);
    exchange.updateThread.detach();
    context->releaseOnEnd.store(true);
    return;
  }
  try {
    Close(*context);
  } catch (const std::system_error&) {
    // Close fails only when the thread machinery does; the context goes all the same.
  }
  delete context;
}

void StoreOriginMode(ClientContext& context, bool on) noexcept {
  context.originMode.store(on);
  context.watchdog.modeChanges.fetch_add(1, std::memory_order_release);
}

void SetOriginMode(ClientContext& context, bool on) noexcept {
  StoreOriginMode(context, on);
  context.exchange->newData.store(true);
  context.exchange->Wake();
}

void SetAxisProcessingMode(ClientContext& context, bool on) noexcept {
  context.axisProcessing.store(on);
}

}  // namespace KELMASDK
