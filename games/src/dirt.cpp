// Codemasters "extradata" UDP (the DiRT 4 "Setting up UDP output" document; DiRT Rally 2.0 sends
// the same): 66 little-endian floats. The world is Y up; the orientation comes as two world
// vectors, the car's forward ("pitch" vector) and its right ("roll" vector), so the rates are
// the turn of those vectors since the datagram before, written without the world's handedness.
#include <cmath>

#include "bytes.h"
#include "kelma_games.h"

namespace kelma_games {

using namespace detail;

namespace {

constexpr std::size_t kFloats = 66;
constexpr std::size_t kSize = kFloats * 4;  // 264
constexpr float kLongestGap = 0.5f;         // s: a longer gap is a new start, not a rate

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

Outcome DecodeDirt(const void* data, std::size_t size, DirtState& state, kelma_telemetry& out,
                   Extras* extras) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < kSize) {
    return Outcome::kTooShort;
  }
  if (size != kSize) {
    return Outcome::kWrongSize;
  }
  float v[kFloats];
  for (std::size_t i = 0; i < kFloats; ++i) {
    v[i] = F32(p, i * 4);
  }
  const float time = v[0];
  const float right[3] = {v[11], v[12], v[13]};
  const float forward[3] = {v[14], v[15], v[16]};
  const float lateral = v[34], longitudinal = v[35];
  if (!Finite({time, right[0], right[1], right[2], forward[0], forward[1], forward[2], lateral,
               longitudinal, v[7]})) {
    return Outcome::kBadValue;
  }
  // The car's up: across right and forward, on the side of the world's up (Y).
  float up[3] = {right[1] * forward[2] - right[2] * forward[1],
                 right[2] * forward[0] - right[0] * forward[2],
                 right[0] * forward[1] - right[1] * forward[0]};
  if (up[1] < 0.0f) {
    for (float& c : up) {
      c = -c;
    }
  }
  kelma_telemetry t = Blank();
  t.accelX = longitudinal * kGravity;
  t.accelY = -lateral * kGravity;
  t.attitudePitch = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, forward[1])));
  t.attitudeRoll = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, right[1])));
  const float dt = time - state.time;
  if (state.has && dt == 0.0f) {
    return Outcome::kPaused;  // the game repeats its datagram while paused
  }
  if (state.has && dt > 0.0f && dt <= kLongestGap) {
    float df[3], dr[3];
    for (int i = 0; i < 3; ++i) {
      df[i] = (forward[i] - state.forward[i]) / dt;
      dr[i] = (right[i] - state.right[i]) / dt;
    }
    // Nose swinging to the left (-right) is a left turn, nose going down (-up) pitch, the right
    // side going down roll.
    t.rateYaw = -Dot(df, right);
    t.ratePitch = -Dot(df, up);
    t.rateRoll = -Dot(dr, up);
  }
  if (!WithinLimits(t)) {
    return Outcome::kBadValue;
  }
  state.has = true;
  state.time = time;
  for (int i = 0; i < 3; ++i) {
    state.forward[i] = forward[i];
    state.right[i] = right[i];
  }
  out = t;
  if (extras != nullptr) {
    extras->speed = v[7];
    extras->hasSpeed = true;
  }
  return Outcome::kDriving;
}

}  // namespace kelma_games
