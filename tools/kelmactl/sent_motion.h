// What the serial cycle sent for a recorded packet. A record holds the packet as the host wrote
// it and the targets mixed from it; in origin mode and during a park the cycle sends the model's
// origin pose at the origin speed and acceleration instead, and during the gentle resume after a
// park the packet's pose at the origin speed and acceleration. A LAN unit is told "origin" and
// drives there itself: its records keep what the host wrote.
#pragma once

#include "recording_file.h"

namespace kelmactl {

struct SentMotion {
  float targets[6] = {};
  float speedAxis123 = 0.0F;
  float accelAxis123 = 0.0F;
  float speedAxis4 = 0.0F;
  float accelAxis4 = 0.0F;
};

// A seat's model as a recording shows it (six-axis when actuator 5 or 6 ever moves off its lower
// limit, else four-axis): call Add for every record, then read Origin.
class RecordedModel {
 public:
  void Add(const Record& record) {
    six_ = six_ || record.targets[4] > 0.011F || record.targets[5] > 0.011F;
  }
  bool SixAxis() const { return six_; }
  // The origin pose of that model.
  void Origin(float targets[6]) const;

 private:
  bool six_ = false;
};

SentMotion Sent(const Record& record, const float origin[6]);

}  // namespace kelmactl
