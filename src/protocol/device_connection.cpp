// The connection start-up: link check, model, version, start step, serial number.
#include "protocol/device_connection.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "protocol/wire_format.h"

namespace KELMASDK {
namespace {

void Send(Bridge& bridge, std::string_view command) { bridge.Send(std::string(command)); }

const char* const kNoResponseReboot = "No response from the KELMA. Please reboot the KELMA.";
const char* const kFailedToReturn = "The KELMA failed to return to its origin.";
const char* const kRestartAfterError = "Restart the KELMA due to the startup error.";

// Repeated start-up errors of this many kinds are each logged once; more kinds than that are
// not logged at all, so that a controller that never gets out of its errors cannot fill the
// backlog.
constexpr std::size_t kMaxErrorKinds = 16;

}  // namespace

// The messages of one start step. The first step of a start-up logs each message as it comes. A
// repeated step holds its messages only while they begin like a kind of error already logged
// (its text so far is the start of such a kind's text): the moment the step goes another way,
// what it held and each message after it are logged as they come. So a message waits only as
// long as it may still belong to a step that repeats a known error, which is never logged.
class StartStepLog {
 public:
  StartStepLog() = default;
  // A repeated step; `known` are the texts of the kinds of error already logged.
  explicit StartStepLog(const std::vector<std::string>* known) : known_(known), hold_(true) {}

  void Add(std::string line) {
    text_ += line;
    text_ += '\n';
    if (!hold_) {
      Debug::Log(std::move(line));
      return;
    }
    held_.push_back(std::move(line));
    if (known_->size() < kMaxErrorKinds && !BeginsAKnownKind()) {
      Release();
    }
  }

  // Logs what is held, and from then on each message as it comes.
  void Release() {
    for (std::string& line : held_) {
      Debug::Log(std::move(line));
    }
    held_.clear();
    hold_ = false;
  }

  // True once the step's messages go to the backlog as they come.
  bool Released() const { return !hold_; }

  // Every message of the step, one per line: the same text means the same kind of step.
  const std::string& Text() const { return text_; }

 private:
  bool BeginsAKnownKind() const {
    return std::any_of(known_->begin(), known_->end(),
                       [this](const std::string& kind) { return kind.starts_with(text_); });
  }

  const std::vector<std::string>* known_ = nullptr;
  bool hold_ = false;
  std::string text_;
  std::vector<std::string> held_;
};

DeviceConnection::DeviceConnection(std::weak_ptr<Bridge> bridge, RetryPause pauseBeforeRetry)
    : link(std::move(bridge)) {
  // Held for the whole start-up, so the link cannot go away between its steps.
  const std::shared_ptr<Bridge> strong = link.lock();
  if (!strong) {
    return;
  }

  Send(*strong, kCommandUsb);
  if (strong->Receive() == kReplyNotFind) {
    state = NoDevice;
    Debug::Log("Failed to connect to KELMA.");
    return;
  }

  model = ModelFourAxis;
  const ControllerModel* identified = ModelOfIdentification(strong->GetDeviceName());
  if (identified == nullptr) {
    state = UnknownDevice;
    Debug::Log("No response from KELMA. All machine is stopped.");
    return;
  }
  model = identified->deviceModel;
  Debug::Log("Successfully connected to the KELMA.");

  Send(*strong, kCommandVersion);
  if (std::string version = strong->Receive(); version != kReplyTimeOut) {
    Debug::Log(std::move(version));
  }

  RepeatStartSteps(pauseBeforeRetry);
  if (state == OriginFailed || state == OriginTimeout || state == Restart) {
    return;
  }

  Send(*strong, kCommandSerialNumber);
  std::string serial = strong->Receive();
  if (serial == kReplyTimeOut) {
    Debug::Log(kNoResponseReboot);
    state = SerialTimeout;
    return;
  }
  serialNumber = std::move(serial);
  state = Running;
  statusEXT4 = 0;
}

// As often as the controller keeps reporting start-up errors, paced by the pause. A repeated
// step that ends in an error already logged adds nothing to the backlog: the first step of each
// kind of error is logged, whatever ends the start-up is logged.
void DeviceConnection::RepeatStartSteps(const RetryPause& pauseBeforeRetry) {
  StartStepLog first;
  RunStartStep(first);
  std::vector<std::string> loggedErrors;
  if (state == Restart) {
    loggedErrors.push_back(first.Text());
  }
  int64_t pauseNs = kFirstRetryPauseNs;
  while (state == Restart) {
    if (pauseBeforeRetry && !pauseBeforeRetry(pauseNs)) {
      return;
    }
    pauseNs = std::min(pauseNs * 2, kLongestRetryPauseNs);
    StartStepLog step(&loggedErrors);
    RunStartStep(step);
    if (state != Restart) {
      step.Release();
    } else if (step.Released() || (std::find(loggedErrors.begin(), loggedErrors.end(),
                                             step.Text()) == loggedErrors.end() &&
                                   loggedErrors.size() < kMaxErrorKinds)) {
      // A new kind of error: logged as it came, or now if it was the start of a known one.
      step.Release();
      loggedErrors.push_back(step.Text());
    }
  }
}

void DeviceConnection::StartOperation() {
  StartStepLog log;
  RunStartStep(log);
}

void DeviceConnection::RunStartStep(StartStepLog& log) {
  state = Initial;
  const std::shared_ptr<Bridge> strong = link.lock();
  if (!strong) {
    return;
  }
  log.Add("Start operation of the KELMA.");

  // Every read of this step waits as long as the link allows for "c;".
  Send(*strong, kCommandStart);
  const std::string first = strong->Receive();
  if (first == kReplyRtoStart) {
    log.Add("KELMA's return to origin has begun.");
    const std::string second = strong->Receive();
    if (second == kReplyReady) {
      log.Add("The KELMA is now ready to go.");
    } else if (second == kReplyErrorReset) {
      log.Add(kRestartAfterError);
      log.Add(strong->Receive());
      state = Restart;
    } else if (second == kReplyEcanError) {
      log.Add(kRestartAfterError);
      state = Restart;
    } else {
      // A time-out here means the platform did not get to its origin, not a silent controller.
      log.Add(kFailedToReturn);
      state = OriginFailed;
    }
  } else if (first == kReplyEcanError) {
    log.Add(kRestartAfterError);
    state = Restart;
  } else if (first == kReplyTimeOut) {
    log.Add(kNoResponseReboot);
    state = OriginTimeout;
  } else {
    // "KELMA-LOCKED" and every unexpected reply.
    log.Add(kFailedToReturn);
    state = OriginFailed;
  }
}

}  // namespace KELMASDK
