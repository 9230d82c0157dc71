// Motion commands and the status reader that follows each of them.
#include <string>
#include <utility>

#include "log/log.h"
#include "platform/clock.h"
#include "protocol/device_connection.h"
#include "protocol/wire_format.h"

namespace KELMASDK {
namespace {

// Writes the command if the link still exists; the strong reference lasts for this one call.
void SendIfLinked(const std::weak_ptr<Bridge>& link, const std::string& command) {
  if (const std::shared_ptr<Bridge> strong = link.lock()) {
    strong->Send(command);
  }
}

}  // namespace

bool DeviceConnection::SendPosition(const ActuatorTargets& targets) {
  return !WritePosition(targets) || ReadStatus();
}

bool DeviceConnection::WritePosition(const ActuatorTargets& targets) {
  const ControllerModel& row = ModelOfDevice(model);
  if (row.positionCommand == nullptr) {
    return false;
  }
  SendIfLinked(link, row.positionCommand(targets));
  return true;
}

bool DeviceConnection::SendPosition4(float a1, float a2, float a3, float a4) {
  SendIfLinked(link, PositionCommand4(a1, a2, a3, a4));
  return ReadStatus();
}

bool DeviceConnection::SendPosition6(float a1, float a2, float a3, float a4, float a5, float a6) {
  SendIfLinked(link, PositionCommand6(a1, a2, a3, a4, a5, a6));
  return ReadStatus();
}

bool DeviceConnection::SendSpeedAccel(float speed, float accel) {
  std::string command = SpeedAccelCommand(speed, accel);
  if (command == lastSpeedCommand) {
    return true;
  }
  SendIfLinked(link, command);
  // Kept also when the link is gone, so a repeat of the same values is skipped.
  lastSpeedCommand = std::move(command);
  return ReadStatus();
}

bool DeviceConnection::ReadStatus() {
  // No limit on the lines read: each read waits for the link's reply time-out, so a controller
  // that keeps sending button reports keeps this call reading, not spinning; with a reply
  // deadline, until then.
  for (;;) {
    std::string line;
    {
      const std::shared_ptr<Bridge> strong = link.lock();
      if (!strong) {
        Debug::LogWarning(std::string(kReplyTimeOut));
        linkLost = true;
        state = ShutDown;
        return false;
      }
      const bool late = replyDeadlineNs != platform::kNoDeadlineNs &&
                        platform::MonotonicNowNs() >= replyDeadlineNs;
      strong->EndReadsAt(replyDeadlineNs);
      line = late ? std::string(kReplyTimeOut) : strong->Receive();
    }
    switch (ClassifyStatusReply(line)) {
      case StatusReply::Button:
        Debug::LogDebug(std::move(line));
        continue;
      case StatusReply::Lock:
        Debug::Log(std::move(line));
        state = Stopped;
        continue;
      case StatusReply::Unlocked:
        Debug::Log(std::move(line));
        state = Running;
        return true;
      case StatusReply::Status: {
        const StatusLine status = ParseStatusLine(line);
        if (status.ext4) {
          statusEXT4 = *status.ext4;
        }
        if (status.code == kStatusCodeShutDown) {
          linkLost = false;
          state = ShutDown;
          return false;
        }
        state = IsReadyStatusCode(status.code) ? Running : Stopped;
        return true;
      }
      case StatusReply::TimeOut:
        Debug::LogWarning(std::move(line));
        linkLost = true;
        state = ShutDown;
        return false;
      case StatusReply::Unknown:
        Debug::Log(std::move(line));
        linkLost = false;
        state = ShutDown;
        return false;
    }
  }
}

}  // namespace KELMASDK
