// The update thread: connection start-up, serial or LAN mode, one cycle per new packet.
#include "engine/update_thread.h"

#include <exception>

#include "engine/cueing.h"
#include "engine/host_watchdog.h"
#include "engine/reconnection.h"
#include "engine/recorder.h"
#include "platform/clock.h"

namespace KELMASDK {
namespace {

constexpr int64_t kSettleNs = 1'000'000'000;
constexpr int64_t kInitialSettleNs = 4'000'000'000;
constexpr int64_t kCyclePauseNs = 5'000'000;
constexpr const char* kThreadEndedMessage = "KELMA thread has ended.";
// Whether the loop ended for good or lost the link with reconnection on.
enum class LoopEnd { Stopped, LinkLost };

uint16_t RecordFlags(const ClientContext& context, bool lanMode, const HostWatchdog& watchdog,
                     int64_t nowNs) noexcept {
  uint16_t flags = 0;
  if (context.parked.load()) {
    flags |= recording::kFlagParked;
  }
  if (watchdog.Softens(nowNs)) {
    flags |= recording::kFlagGentleResume;
  }
  if (context.originMode.load()) {
    flags |= recording::kFlagOriginMode;
  }
  if (context.axisProcessing.load()) {
    flags |= recording::kFlagAxisProcessing;
  }
  if (lanMode) {
    flags |= recording::kFlagLANMode;
  }
  if (context.parked.load()) {
    flags |= recording::kFlagParked;
  }
  return flags;
}

// One cycle per new packet; also, with the host watchdog armed, one when the host has been
// quiet for its time-out (the park) and one when a gentle resume ends.
LoopEnd RunLoop(ClientContext& context, bool lanMode, HostWatchdog& watchdog) {
  PacketExchange& exchange = *context.exchange;
  std::unique_lock<std::mutex> lock(exchange.updateMutex);
  watchdog.LoopStarted(platform::MonotonicNowNs());
  context.ready.store(true);
  _kelma_data_packet packet{};
  // What the host had done by the last cycle; the first cycle of a loop always runs.
  bool first = true;
  uint64_t writesSeen = 0;
  uint64_t modesSeen = 0;
  // Motion cueing starts from rest with every loop; while its filters move, every cycle runs
  // without waiting for a packet.
  CueingStage cueing(context);
  for (;;) {
    const int64_t deadline = cueing.Runs() ? 0 : watchdog.NextDeadlineNs();
    const TakeResult taken = exchange.TakeLatest(lock, packet, deadline);
    if (taken == TakeResult::Stop) {
      break;
    }
    if (taken == TakeResult::Packet) {
      const uint64_t writes = context.writes.load(std::memory_order_acquire);
      const uint64_t modes = context.modeChanges.load(std::memory_order_acquire);
      const bool rethinkOnly = context.watchdogChanged.exchange(false) && !first &&
                               writes == writesSeen && modes == modesSeen;
      writesSeen = writes;
      modesSeen = modes;
      first = false;
      if (rethinkOnly) {
        continue;  // the next wait takes the new watchdog deadline
      }
    }
    const int64_t now = platform::MonotonicNowNs();
    if (taken == TakeResult::DeadlinePassed) {
      const bool watchdogCycle = watchdog.DeadlinePassed(now);
      if (!watchdogCycle && !cueing.Runs()) {
        continue;
      }
      // The cycle changes its copy in place: the latest packet afresh.
      exchange.LoadSlot(packet);
    } else {
      watchdog.PacketTaken(now);
    }
    CycleRecord record;
    record.Take(context.recorder, packet, RecordFlags(context, lanMode, watchdog, now));
    watchdog.Soften(packet, now);
    if (cueing.Apply(packet, now)) {
      float telemetry[8];
      float pose[6];
      cueing.Recorded(telemetry, pose);
      record.Cueing(telemetry, pose);
    }
    cueing.Publish(packet, now);
    if (lanMode) {
      // A park reports what origin mode reports: isOrigin true.
      LANUpdate(context.lan, packet, {context.axisProcessing.load(), DrivenToOrigin(context)});
      if (context.lan.lanSocket.load() == 0) {
        // LAN mode stopped: nothing written moves the seat any more.
        context.ready.store(false);
      }
    } else {
      Update(context, packet);
    }
    if (context.linkLostPending) {
      context.linkLostPending = false;
      context.ready.store(false);
      watchdog.LoopEnded();
      lock.unlock();
      record.Commit(context.recorder, packet);
      return LoopEnd::LinkLost;
    }
    lock.unlock();
    // Measured from the end of the cycle: this bounds the command rate to the controller.
    const int64_t pauseEnd = platform::DeadlineAfter(platform::MonotonicNowNs(), kCyclePauseNs);
    record.Commit(context.recorder, packet);
    platform::SleepUntilNs(pauseEnd);
    lock.lock();
  }
  context.ready.store(false);
  watchdog.LoopEnded();
  LogError(context);
  lock.unlock();
  LANStop(context.lan);
  return LoopEnd::Stopped;
}

void RunThread(ClientContext& context) {
  context.exchange->updateThreadId.store(std::this_thread::get_id());
  // The 5 ms pause bounds the cycle rate: a late wake-up costs cycles. Nothing to do if the
  // system refuses; the pauses are then merely a little longer.
  platform::UseTightTimersOnThisThread();
  try {
    Debug::Log("KELMA thread has been started.");
    DeviceConnection& connection = PublishConnection(
        context, std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(context.bridge),
                                                    StartUpPause(*context.exchange)));

    bool lanMode = false;
    if (IsStartupFailure(connection.state.load())) {
      LogError(context);
      // Closed during the start-up: no LAN unit is looked for.
      if (!context.exchange->stopRequested.load()) {
        LANStart(context.lan, context.environment.listInterfaces, &context.exchange->stopRequested);
      }
      if (context.lan.lanSocket.load() == 0) {
        Debug::Log(kThreadEndedMessage);
        return;
      }
      lanMode = true;
    }

    // A stop request ends the pauses; the loop then ends at once.
    if (PauseUnlessStopped(*context.exchange, kSettleNs) && connection.state.load() == Initial) {
      PauseUnlessStopped(*context.exchange, kInitialSettleNs);
    }
    HostWatchdog watchdog(context);
    while (RunLoop(context, lanMode, watchdog) == LoopEnd::LinkLost) {
      if (!Reconnect(context)) {
        // Closed while reconnecting: the stop path of the loop.
        LogError(context);
        break;
      }
      // The latest packet, whether or not the host wrote meanwhile, with the gentle resume.
      context.exchange->newData.store(true);
      watchdog.StartGentleResume(platform::MonotonicNowNs());
    }
  } catch (const std::exception&) {
    // Out of memory or a failing lock: end the thread the way a stop does rather than take the
    // host process down.
    context.ready.store(false);
    context.parked.store(false);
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
  const DeviceConnection* connection = context.connection.Current();
  if (connection == nullptr) {
    return;
  }
  if (const char* message = StateMessage(connection->state.load())) {
    Debug::Log(message);
  }
}

DeviceConnection& PublishConnection(ClientContext& context,
                                    std::unique_ptr<DeviceConnection> fresh) {
  const std::unique_ptr<DeviceConnection> replaced = std::move(context.ownedConnection);
  context.ownedConnection = std::move(fresh);
  context.connectionsPublished.fetch_add(1);
  // Returns once no host thread reads the replaced connection; it is deleted on return.
  context.connection.Replace(context.ownedConnection.get());
  return *context.ownedConnection;
}

void ThreadUpdate(ClientContext& context) {
  RunThread(context);
  if (context.releaseOnEnd.load()) {
    // The object was destroyed from its own update callback; nobody else holds the context.
    delete &context;
  }
}

}  // namespace KELMASDK
