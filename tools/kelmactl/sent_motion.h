// What the serial cycle sent for a recorded packet. A record holds the packet as the host wrote
// it and the targets mixed from it; in origin mode and during a park the cycle sends the model's
// origin pose at the origin speed and acceleration instead, and during the gentle resume after a
// park the packet's pose at the origin speed and acceleration. A LAN unit is told "origin" and
// drives there itself: its records keep what the host wrote.
#pragma once

#include <vector>

#include "protocol/controller_models.h"
#include "recording/recording_format.h"

namespace kelmactl {

struct SentMotion {
  float targets[6] = {};
  float speedAxis123 = 0.0F;
  float accelAxis123 = 0.0F;
  float speedAxis4 = 0.0F;
  float accelAxis4 = 0.0F;
};

// The seat's model as the recording shows it: six-axis when actuator 5 or 6 ever moves off its
// lower limit, else four-axis.
const KELMASDK::ControllerModel& ModelOfRecording(
    const std::vector<KELMASDK::recording::Record>& records);

SentMotion Sent(const KELMASDK::recording::Record& record, const KELMASDK::ControllerModel& model);

}  // namespace kelmactl
