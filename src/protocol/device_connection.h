// The connection to a platform controller on the serial link: start-up, motion commands and
// status replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/wake.h"
#include "protocol/bridge.h"
#include "protocol/controller_models.h"

namespace KELMASDK {

enum ConnectionState : int32_t {
  NoDevice = 0,
  UnknownDevice = 1,
  OriginFailed = 2,
  OriginTimeout = 3,
  ShutDown = 4,
  SerialTimeout = 5,
  Initial = 6,
  Running = 7,
  Stopped = 8,
  Restart = 9,
};

// The start-up ended without a controller ready to move (NoDevice up to Initial): the update
// thread then looks for a LAN unit, and the object reports that it is not running.
constexpr bool IsStartupFailure(int32_t state) noexcept { return state <= Initial; }

// The start-up brought the controller to its origin, ready to move. Not so after a failure, nor
// after a stop that cut the repeated start steps short (state 9, `Restart`): no loop may follow.
constexpr bool IsStartupComplete(int32_t state) noexcept { return state == Running; }

// The text that the update thread logs for a connection state on its way into LAN mode or out
// of its loop; null for the states that log nothing (SerialTimeout, Running, Restart and unknown
// numbers).
const char* StateMessage(int32_t state) noexcept;

// Waits before a start step is repeated after a start-up error: the given time, or less when the
// start-up is to give up instead (a stop was requested), in which case it returns false.
using RetryPause = std::function<bool(int64_t durationNs)>;

// The waits between repeated start steps: the first, doubled after each repeat up to the last.
inline constexpr int64_t kFirstRetryPauseNs = 100'000'000;
inline constexpr int64_t kLongestRetryPauseNs = 2'000'000'000;

class StartStepLog;

class DeviceConnection {
 public:
  // Runs the whole start-up on the calling thread; the outcome is `state`. Without a pause the
  // repeated start steps follow each other at once. A pause that gives up ends the start-up
  // between two steps, in state 9 (`Restart`), with nothing more sent.
  explicit DeviceConnection(std::weak_ptr<Bridge> bridge, RetryPause pauseBeforeRetry = {});
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  // One start and return-to-origin step.
  void StartOperation();

  // The position command of this connection's model, then its status; true at once, sending
  // nothing, for a model that takes no position commands.
  bool SendPosition(const ActuatorTargets& targets);
  // Only the position command of SendPosition, without reading the status; false, writing
  // nothing, for a model that takes no position commands. ReadStatus then reads its reply.
  bool WritePosition(const ActuatorTargets& targets);
  bool SendPosition4(float a1, float a2, float a3, float a4);
  bool SendPosition6(float a1, float a2, float a3, float a4, float a5, float a6);
  bool SendSpeedAccel(float speed, float accel);
  // Reads reply lines until one tells the actuators' condition; false when the state became 4.
  bool ReadStatus();

  std::weak_ptr<Bridge> link;
  // Read by host threads while the update thread writes it.
  std::atomic<int32_t> state{Initial};
  std::string lastSpeedCommand;
  // Written during the start-up only; final once the constructor has returned.
  int32_t model = ModelFourAxis;
  std::string serialNumber;
  // Read by host threads while the update thread writes it.
  std::atomic<int16_t> statusEXT4{0};
  // Update thread only: the last status read that set ShutDown did so because the link was
  // lost (no reply in time, or the link gone), not because the controller reported its
  // actuators shut down or sent a line of its own. Only such a loss is reconnected.
  bool linkLost = false;
  // Update thread only: the status reads end by this time (monotonic clock) as a time-out does,
  // however many button reports come or however slowly a line trickles in: the link is then
  // counted lost. platform::kNoDeadlineNs: no such limit, each read waits only for its bytes.
  int64_t replyDeadlineNs = platform::kNoDeadlineNs;

 private:
  void RunStartStep(StartStepLog& log);
  void RepeatStartSteps(const RetryPause& pauseBeforeRetry);
};

}  // namespace KELMASDK
