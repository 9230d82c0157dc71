#include <cmath>

#include "kelma_games.h"

namespace kelma_games {

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDriving:
      return "driving";
    case Outcome::kPaused:
      return "paused";
    case Outcome::kNoMotion:
      return "no motion";
    case Outcome::kTooShort:
      return "too short";
    case Outcome::kWrongSize:
      return "wrong size";
    case Outcome::kWrongMagic:
      return "wrong magic";
    case Outcome::kWrongVersion:
      return "wrong version";
    case Outcome::kBadValue:
      return "bad value";
  }
  return "unknown";
}

bool IsBadInput(Outcome outcome) {
  return outcome != Outcome::kDriving && outcome != Outcome::kPaused &&
         outcome != Outcome::kNoMotion;
}

bool WithinLimits(const kelma_telemetry& t) {
  const float accel[] = {t.accelX, t.accelY, t.accelZ};
  const float rate[] = {t.rateRoll, t.ratePitch, t.rateYaw};
  const float angle[] = {t.attitudeRoll, t.attitudePitch};
  for (float v : accel) {
    if (!std::isfinite(v) || std::fabs(v) > 1000.0f) {
      return false;
    }
  }
  for (float v : rate) {
    if (!std::isfinite(v) || std::fabs(v) > 100.0f) {
      return false;
    }
  }
  for (float v : angle) {
    if (!std::isfinite(v) || std::fabs(v) > 4.0f) {
      return false;
    }
  }
  return true;
}

}  // namespace kelma_games
