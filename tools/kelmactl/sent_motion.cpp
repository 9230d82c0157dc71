#include "sent_motion.h"

#include <algorithm>

namespace kelmactl {

void RecordedModel::Origin(float targets[6]) const {
  // kelma_seat_info.model numbers: 0 four-axis, 2 six-axis.
  kelma_model_origin(six_ ? 2 : 0, targets);
}

SentMotion Sent(const Record& record, const float origin[6]) {
  SentMotion sent;
  std::copy(std::begin(record.targets), std::end(record.targets), std::begin(sent.targets));
  sent.speedAxis123 = record.packet.speedAxis123;
  sent.accelAxis123 = record.packet.accelAxis123;
  sent.speedAxis4 = record.packet.speedAxis4;
  sent.accelAxis4 = record.packet.accelAxis4;
  if ((record.flags & KELMA_RECORD_LAN) != 0) {
    return sent;
  }
  const bool origined = (record.flags & (KELMA_RECORD_ORIGIN_MODE | KELMA_RECORD_PARKED)) != 0;
  if (origined) {
    std::copy(origin, origin + 6, std::begin(sent.targets));
  }
  if (origined || (record.flags & KELMA_RECORD_GENTLE_RESUME) != 0) {
    sent.speedAxis123 = sent.speedAxis4 = KELMA_ORIGIN_SPEED;
    sent.accelAxis123 = sent.accelAxis4 = KELMA_ORIGIN_ACCEL;
  }
  return sent;
}

}  // namespace kelmactl
