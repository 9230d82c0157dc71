// libFuzzer target for the profile file's reading: any bytes give a profile or a refusal with
// a message and never a crash; an accepted profile is in range, written and read again comes back
// the same, and its filter keeps every input finite and within -1 to 1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profile/profile_file_format.h"
#include "profile/profile_filter.h"

namespace {

using namespace KELMASDK::profile;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedProfile parsed = ParseProfile(text);
  if (!parsed.profile) {
    Check(!parsed.error.empty());
    return 0;
  }
  const Profile& profile = *parsed.profile;
  for (const InputSettings& s : profile.inputs) {
    Check(s.gain >= 0 && s.gain <= 4 && s.inputLimit >= 0.05 && s.inputLimit <= 1);
    Check(s.deadband >= 0 && s.deadband <= 0.5 && s.smoothingTau >= 0 && s.smoothingTau <= 5);
    Check(s.rateLimit >= 0 && s.rateLimit <= 100);
  }
  for (const OutputSettings& o : profile.outputs) {
    Check(o.min >= 0 && o.max <= 1 && o.min < o.max);
  }
  const ParsedProfile again = ParseProfile(ProfileToJson(profile));
  Check(again.profile.has_value() && *again.profile == profile && again.unknownKeys.empty());

  ProfileFilter filter;
  filter.Switch(profile);
  Pose pose{};
  for (int cycle = 0; cycle < 64; ++cycle) {
    for (std::size_t i = 0; i < kPoseInputs; ++i) {
      pose[i] = ((cycle + static_cast<int>(i)) % 5 - 2) * 0.6;
    }
    filter.Step(pose, 0.001 * (cycle % 30));
    for (const double v : pose) {
      Check(std::isfinite(v) && v >= -1.0 && v <= 1.0);
    }
  }
  return 0;
}
