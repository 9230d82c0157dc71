// The update thread: connection start-up, serial or LAN mode, one cycle per new packet.
#include "engine/update_thread.h"

#include <exception>

#include "engine/recorder.h"
#include "platform/clock.h"

namespace KELMASDK {
namespace {

constexpr int64_t kSettleNs = 1'000'000'000;
constexpr int64_t kInitialSettleNs = 4'000'000'000;
constexpr int64_t kCyclePauseNs = 5'000'000;
constexpr const char* kThreadEndedMessage = "KELMA thread has ended.";

// Builds this run's connection and publishes it to the status queries. A connection of an
// earlier run stays alive in retiredConnections: a host thread may have just read its pointer.
DeviceConnection& StartConnection(ClientContext& context) {
  auto fresh = std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(context.bridge));
  if (context.ownedConnection) {
    context.retiredConnections.push_back(std::move(context.ownedConnection));
  }
  context.ownedConnection = std::move(fresh);
  context.connection.store(context.ownedConnection.get());
  return *context.ownedConnection;
}

uint16_t RecordFlags(const ClientContext& context, bool lanMode) noexcept {
  uint16_t flags = 0;
  if (context.originMode.load()) {
    flags |= recording::kFlagOriginMode;
  }
  if (context.axisProcessing.load()) {
    flags |= recording::kFlagAxisProcessing;
  }
  if (lanMode) {
    flags |= recording::kFlagLANMode;
  }
  return flags;
}

void RunLoop(ClientContext& context, bool lanMode) {
  PacketExchange& exchange = *context.exchange;
  std::unique_lock<std::mutex> lock(exchange.updateMutex);
  _kelma_data_packet packet{};
  while (exchange.TakeLatest(lock, packet) == TakeResult::Packet) {
    CycleRecord record;
    record.Take(context.recorder, packet, RecordFlags(context, lanMode));
    if (lanMode) {
      LANUpdate(context.lan, packet, {context.axisProcessing.load(), context.originMode.load()});
    } else {
      Update(context, packet);
    }
    lock.unlock();
    // Measured from the end of the cycle: this bounds the command rate to the controller.
    const int64_t pauseEnd = platform::DeadlineAfter(platform::MonotonicNowNs(), kCyclePauseNs);
    record.Commit(context.recorder, packet);
    platform::SleepUntilNs(pauseEnd);
    lock.lock();
  }
  LogError(context);
  lock.unlock();
  LANStop(context.lan);
}

void RunThread(ClientContext& context) {
  context.exchange->updateThreadId.store(std::this_thread::get_id());
  // The 5 ms pause bounds the cycle rate: a late wake-up costs cycles. Nothing to do if the
  // system refuses; the pauses are then merely a little longer.
  platform::UseTightTimersOnThisThread();
  try {
    Debug::Log("KELMA thread has been started.");
    DeviceConnection& connection = StartConnection(context);

    bool lanMode = false;
    if (IsStartupFailure(connection.state.load())) {
      LogError(context);
      LANStart(context.lan, context.environment.listInterfaces);
      if (context.lan.lanSocket.load() == 0) {
        Debug::Log(kThreadEndedMessage);
        return;
      }
      lanMode = true;
    }

    platform::SleepForNs(kSettleNs);
    if (connection.state.load() == Initial) {
      platform::SleepForNs(kInitialSettleNs);
    }
    context.ready.store(true);
    RunLoop(context, lanMode);
    context.ready.store(false);
  } catch (const std::exception&) {
    // Out of memory or a failing lock: end the thread the way a stop does rather than take the
    // host process down.
    context.ready.store(false);
    LANStop(context.lan);
  }
  Debug::Log(kThreadEndedMessage);
  context.running.store(false);
}

}  // namespace

void LogError(const ClientContext& context) {
  if (context.lan.lanSocket.load() != 0) {
    return;
  }
  const DeviceConnection* connection = context.connection.load();
  if (connection == nullptr) {
    return;
  }
  if (const char* message = StateMessage(connection->state.load())) {
    Debug::Log(message);
  }
}

void ThreadUpdate(ClientContext& context) {
  RunThread(context);
  if (context.releaseOnEnd.load()) {
    // The object was destroyed from its own update callback; nobody else holds the context.
    delete &context;
  }
}

}  // namespace KELMASDK
