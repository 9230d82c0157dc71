#include "sent_motion.h"

#include <algorithm>

#include "engine/host_watchdog.h"

namespace kelmactl {

using namespace KELMASDK;
using recording::Record;

const ControllerModel& ModelOfRecording(const std::vector<Record>& records) {
  const bool six = std::any_of(records.begin(), records.end(), [](const Record& r) {
    return r.targets[4] > 0.011F || r.targets[5] > 0.011F;
  });
  return ModelOfDevice(six ? ModelSixAxis : ModelFourAxis);
}

SentMotion Sent(const Record& record, const ControllerModel& model) {
  SentMotion sent;
  std::copy(std::begin(record.targets), std::end(record.targets), std::begin(sent.targets));
  sent.speedAxis123 = record.packet.speedAxis123;
  sent.accelAxis123 = record.packet.accelAxis123;
  sent.speedAxis4 = record.packet.speedAxis4;
  sent.accelAxis4 = record.packet.accelAxis4;
  if ((record.flags & recording::kFlagLANMode) != 0) {
    return sent;
  }
  const bool origin = (record.flags & (recording::kFlagOriginMode | recording::kFlagParked)) != 0;
  if (origin) {
    std::copy(model.originPose.begin(), model.originPose.end(), std::begin(sent.targets));
  }
  if (origin || (record.flags & recording::kFlagGentleResume) != 0) {
    sent.speedAxis123 = sent.speedAxis4 = kOriginSpeed;
    sent.accelAxis123 = sent.accelAxis4 = kOriginAccel;
  }
  return sent;
}

}  // namespace kelmactl
