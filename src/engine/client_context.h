// The state that a KELMA object's host calls and its update thread share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/cueing_shared.h"
#include "engine/cycle_link.h"
#include "engine/cycle_reports.h"
#include "engine/cycle_stage.h"
#include "engine/environment.h"
#include "engine/packet_exchange.h"
#include "engine/profile_handover.h"
#include "engine/recorder.h"
#include "engine/safety_shared.h"
#include "engine/shared_slot.h"
#include "engine/watchdog_record.h"
#include "lan/lan_link.h"
#include "log/seat_log.h"
#include "protocol/bridge.h"
#include "protocol/device_connection.h"

namespace KELMASDK {

struct ClientContext {
  explicit ClientContext(Environment env = SystemEnvironment());
  ~ClientContext();
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  // The connection of the current or last run of the update thread (replaced when a reconnection
  // starts a new one). Published after its start-up; host threads borrow it without a lock, and
  // a replaced connection is deleted once no host thread holds it. The update thread owns it.
  SharedSlot<DeviceConnection> connection;
  std::unique_ptr<DeviceConnection> ownedConnection;
  // Connections published during the context's life (written by the update thread).
  std::atomic<uint32_t> connectionsPublished{0};

  // The serial link; the connection holds only a weak reference to it.
  std::shared_ptr<Bridge> bridge;
  std::unique_ptr<PacketExchange> exchange;
  // Guarded by exchange->updateMutex.
  void (*updateCallback)() = nullptr;

  // The link the start-up chose (engine/cycle_link.h): the serial one until then. Written by
  // the update thread; the status queries read it.
  std::atomic<const CycleLink*> link{&kSerialLink};
  // The LAN link's record; LAN mode is active exactly while lan.lanSocket is not 0.
  LanLink lan;

  std::atomic<bool> axisProcessing{true};
  std::atomic<bool> originMode{false};
  std::atomic<bool> running{false};

  // Safety, all off at construction (engine/safety_settings.h).
  WatchdogRecord watchdog;
  std::atomic<bool> reconnect{false};
  // Written by the update thread only.
  std::atomic<bool> ready{false};
  // Update thread only: a serial cycle lost the link while reconnection was on; the loop ends
  // and the thread looks for the controller again.
  bool linkLostPending = false;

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

  // Update thread only: a skipped raw command has been reported during this context's life.
  bool rawCommandOverrunLogged = false;
};

}  // namespace KELMASDK
