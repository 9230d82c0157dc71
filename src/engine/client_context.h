// The state that a KELMA object's host calls and its update thread share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/cueing_shared.h"
#include "engine/cycle_reports.h"
#include "engine/cycle_stage.h"
#include "engine/environment.h"
#include "engine/link_table.h"
#include "engine/packet_exchange.h"
#include "engine/profile_handover.h"
#include "engine/recorder.h"
#include "engine/safety_shared.h"
#include "engine/watchdog_record.h"
#include "log/seat_log.h"

namespace KELMASDK {

class LocalChannel;

struct ClientContext {
  explicit ClientContext(Environment env = SystemEnvironment());
  ~ClientContext();
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  // The links a seat is driven through, each row with its own record (the serial one: its bridge
  // and connection; the LAN one: its socket and unit), and the one the start-up chose.
  LinkTable links;

  std::unique_ptr<PacketExchange> exchange;
  // Guarded by exchange->updateMutex.
  void (*updateCallback)() = nullptr;

  std::atomic<bool> axisProcessing{true};
  std::atomic<bool> originMode{false};
  std::atomic<bool> running{false};

  // Safety, all off at construction (engine/safety_settings.h).
  WatchdogRecord watchdog;
  std::atomic<bool> reconnect{false};
  // Written by the update thread only.
  std::atomic<bool> ready{false};

  Environment environment;

  // This object's own messages: its update thread logs for it, and so do host threads while
  // they work for it (logging::ScopedSeatLog).
  logging::SeatLog log;

  // The motion recording; host threads start and stop it, the update thread appends to it.
  Recorder recorder;

  // What each cycle sent, and the seat the loop drives (engine/report_stage.h).
  CycleReports reports;

  // Motion cueing: telemetry, parameters and the pose sent.
  CueingShared cueing;

  // The safety limiter's settings, its counts and the software stop.
  SafetyShared safety;

  // The seat owner's profile: chosen by a call or by Open, applied by the update thread.
  ProfileHandover profiles;

  // Set when the object was destroyed from its own update callback: the update thread frees the
  // context when it ends.
  std::atomic<bool> releaseOnEnd{false};

  // Tests: makes a stage of their own for each run of the update thread, placed after the
  // watchdog and before the recorder's take (where the motion stages go).
  std::function<std::unique_ptr<CycleStage>(ClientContext&)> extraStage;

  // The local channel, when the host has switched it on (engine/local_channel.h), under
  // `channelLock`. Last, so that its thread ends before anything it reads goes.
  std::mutex channelLock;
  std::unique_ptr<LocalChannel> channel;
};

}  // namespace KELMASDK
