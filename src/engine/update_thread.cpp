// The update thread: connection start-up, the first link that comes up, the loop of cycles.
#include "engine/update_thread.h"

#include <algorithm>
#include <exception>

#include "engine/cycle_link.h"
#include "engine/cycle_stages.h"
#include "engine/host_watchdog.h"
#include "engine/reconnection.h"
#include "log/log.h"
#include "platform/clock.h"
#include "recording/recording_format.h"

namespace KELMASDK {
namespace {

constexpr int64_t kSettleNs = 1'000'000'000;
constexpr int64_t kInitialSettleNs = 4'000'000'000;
constexpr const char* kThreadEndedMessage = "KELMA thread has ended.";
// Whether the loop ended for good or lost the link with reconnection on.
enum class LoopEnd { Stopped, LinkLost };

// The flags that the host's modes and the link give every cycle; stages add their own.
uint16_t BaseFlags(const ClientContext& context, const CycleLink& link) noexcept {
  uint16_t flags = link.RecordFlag();
  if (context.originMode.load()) {
    flags |= recording::kFlagOriginMode;
  }
  if (context.axisProcessing.load()) {
    flags |= recording::kFlagAxisProcessing;
  }
  return flags;
}

int64_t NearestDeadlineNs(const CycleStages& stages) noexcept {
  int64_t nearest = platform::kNoDeadlineNs;
  for (const auto& stage : stages) {
    nearest = std::min({nearest, stage->NextDeadlineNs(), stage->NextLookNs()});
  }
  return nearest;
}

// The stages whose look is due look, with the update mutex released; it is not released when
// none is due.
void LookOutsideTheMutex(std::unique_lock<std::mutex>& lock, CycleStages& stages, int64_t nowNs) {
  bool due = false;
  for (const auto& stage : stages) {
    due = due || stage->NextLookNs() <= nowNs;
  }
  if (!due) {
    return;
  }
  lock.unlock();
  for (auto& stage : stages) {
    if (stage->NextLookNs() <= nowNs) {
      stage->Look(nowNs);
    }
  }
  lock.lock();
}

// Every stage is asked; false when any of them says the wake wants no cycle.
bool AllWantACycle(CycleStages& stages) {
  bool wanted = true;
  for (auto& stage : stages) {
    wanted = stage->CycleWanted() && wanted;
  }
  return wanted;
}

// Every stage is told; true when any of them wants a cycle.
bool AnyDeadlineDue(CycleStages& stages, int64_t nowNs) {
  bool due = false;
  for (auto& stage : stages) {
    due = stage->DeadlinePassed(nowNs) || due;
  }
  return due;
}

void EndLoop(ClientContext& context, CycleStages& stages) noexcept {
  context.ready.store(false);
  for (auto& stage : stages) {
    stage->LoopEnded();
  }
}

// One cycle per new packet that every stage wants a cycle for, and one whenever a stage's
// deadline passes and it asks for one (the watchdog's park and the end of its gentle resume).
// The loop knows the stages only through their hooks.
LoopEnd RunLoop(ClientContext& context, CycleLink& link, CycleStages& stages, LoopStart why) {
  PacketExchange& exchange = *context.exchange;
  std::unique_lock<std::mutex> lock(exchange.updateMutex);
  const int64_t startNs = platform::MonotonicNowNs();
  for (auto& stage : stages) {
    stage->LoopStarted(startNs, why);
  }
  context.ready.store(true);
  _kelma_data_packet packet{};
  for (;;) {
    const TakeResult taken = exchange.TakeLatest(lock, packet, NearestDeadlineNs(stages));
    if (taken == TakeResult::Stop) {
      break;
    }
    if (taken == TakeResult::Packet && !AllWantACycle(stages)) {
      continue;  // the next wait takes the new deadlines
    }
    const int64_t now = platform::MonotonicNowNs();
    LookOutsideTheMutex(lock, stages, now);
    if (taken == TakeResult::DeadlinePassed) {
      if (!AnyDeadlineDue(stages, now)) {
        continue;
      }
      // The cycle changes its copy in place: the latest packet afresh.
      exchange.LoadSlot(packet);
    } else {
      for (auto& stage : stages) {
        stage->PacketTaken(now);
      }
    }
    Cycle cycle{.packet = packet, .startNs = now, .flags = BaseFlags(context, link)};
    for (auto& stage : stages) {
      stage->Run(cycle);
    }
    if (cycle.linkLost) {
      EndLoop(context, stages);
    }
    lock.unlock();
    cycle.endNs = platform::MonotonicNowNs();
    for (auto& stage : stages) {
      stage->Finish(cycle);
    }
    if (cycle.linkLost) {
      return LoopEnd::LinkLost;
    }
    lock.lock();
  }
  EndLoop(context, stages);
  LogError(context);
  lock.unlock();
  link.Stop();
  return LoopEnd::Stopped;
}

// The first link of the start-up order that comes up; null when none does.
CycleLink* StartLink(ClientContext& context) {
  for (CycleLink* link : context.links.StartUpOrder()) {
    if (!context.links.MayStart(*link, context.environment)) {
      continue;
    }
    context.links.current.store(link);
    if (link->Start(context)) {
      return link;
    }
  }
  return nullptr;
}

void RunThread(ClientContext& context) {
  context.exchange->updateThreadId.store(std::this_thread::get_id());
  // The 5 ms pause bounds the cycle rate: a late wake-up costs cycles. Nothing to do if the
  // system refuses; the pauses are then merely a little longer.
  platform::UseTightTimersOnThisThread();
  try {
    Debug::Log("KELMA thread has been started.");
    CycleLink* link = StartLink(context);
    if (link == nullptr) {
      Debug::Log(kThreadEndedMessage);
      return;
    }

    // A stop request ends the pauses; the loop then ends at once.
    if (PauseUnlessStopped(*context.exchange, kSettleNs) &&
        context.links.serial.ownedConnection->state.load() == Initial) {
      PauseUnlessStopped(*context.exchange, kInitialSettleNs);
    }
    CycleStages stages = BuildCycleStages(context, *link);
    LoopStart why = LoopStart::First;
    while (RunLoop(context, *link, stages, why) == LoopEnd::LinkLost) {
      if (!Reconnect(context)) {
        // Closed while reconnecting: the stop path of the loop.
        LogError(context);
        break;
      }
      // The latest packet, whether or not the host wrote meanwhile, with the gentle resume.
      context.exchange->newData.store(true);
      why = LoopStart::Reconnected;
    }
  } catch (const std::exception&) {
    // Out of memory or a failing lock: end the thread the way a stop does rather than take the
    // host process down.
    context.ready.store(false);
    ForgetPark(context.watchdog);
    context.links.current.load()->Stop();
  }
  Debug::Log(kThreadEndedMessage);
  context.running.store(false);
}

}  // namespace

void LogError(const ClientContext& context) {
  const DeviceConnection* connection = context.links.serial.connection.Current();
  if (connection == nullptr) {
    return;
  }
  // A link that reports a state of its own (LAN mode: Running) logs nothing.
  const int state = context.links.Current().OwnState().value_or(connection->state.load());
  if (const char* message = StateMessage(state)) {
    Debug::LogError(message);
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
