// A profile outside a seat: the engine's reading of a profile file, the profile layer's filter
// as an evaluator, and the engine's choice of the profile an open takes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "engine/environment.h"
#include "engine/profile_source.h"
#include "engine/profile_stage.h"
#include "kelma.h"
#include "motion/cueing_parameters.h"
#include "profile/profile_file_format.h"
#include "profile/profile_filter.h"

namespace profile = KELMASDK::profile;

struct kelma_profile {
  KELMASDK::ProfileLoad load;
  std::string unknownKeys;
  std::string json;
  profile::ProfileFilter filter;

  // At rest at 0 with the profile fully in: the blend of a switch has run its course.
  void Rest() {
    filter = profile::ProfileFilter();
    if (!load.profile) {
      return;
    }
    profile::Pose pose{};
    filter.Step(pose, 0.005);
    filter.Switch(*load.profile);
    for (int i = 0; i < 100000 && !filter.Settled(); ++i) {
      pose.fill(0.0);
      filter.Step(pose, 0.005);
    }
  }
};

namespace {

int Copy(const std::string& text, char* out, int size) {
  if (out == nullptr || size < 1) {
    return -1;
  }
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int>(text.size());
}

const std::string& DefaultJson() {
  static const std::string json = [] {
    profile::Profile fresh;
    fresh.cueing = profile::CueingSettings{};
    return profile::ProfileToJson(fresh);
  }();
  return json;
}

}  // namespace

KELMA_EXTERN_C kelma_profile* kelma_profile_open(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  try {
    auto made = std::make_unique<kelma_profile>();
    made->load = KELMASDK::LoadProfileFile(path);
    if (!made->load.unknownKeys.empty()) {
      made->unknownKeys = profile::DescribeUnknownKeys(made->load.unknownKeys);
    }
    if (made->load.profile) {
      made->json = profile::ProfileToJson(*made->load.profile);
    }
    made->Rest();
    return made.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

KELMA_EXTERN_C int kelma_profile_valid(const kelma_profile* profile) {
  return profile == nullptr ? -1 : (profile->load.profile ? 1 : 0);
}

KELMA_EXTERN_C const char* kelma_profile_refusal(const kelma_profile* profile) {
  return profile == nullptr ? "" : profile->load.refusal.c_str();
}

KELMA_EXTERN_C const char* kelma_profile_unknown_keys(const kelma_profile* profile) {
  return profile == nullptr ? "" : profile->unknownKeys.c_str();
}

KELMA_EXTERN_C const char* kelma_profile_json(const kelma_profile* profile) {
  if (profile == nullptr) {
    try {
      return DefaultJson().c_str();
    } catch (const std::exception&) {
      return "";
    }
  }
  return profile->json.c_str();
}

KELMA_EXTERN_C int kelma_profile_get_cueing(const kelma_profile* profile,
                                            kelma_cueing* parameters) {
  if (profile == nullptr || !profile->load.profile) {
    return -1;
  }
  const auto& cueing = profile->load.profile->cueing;
  if (!KELMASDK::CueingOut(
          cueing ? KELMASDK::CueingParametersOf(*cueing) : KELMASDK::DefaultCueing(), parameters)) {
    return -1;
  }
  return cueing ? 1 : 0;
}

KELMA_EXTERN_C int kelma_profile_step(kelma_profile* profile, float pose[6], double seconds) {
  if (profile == nullptr || !profile->load.profile || pose == nullptr || !std::isfinite(seconds) ||
      seconds < 0.0) {
    return -1;
  }
  profile::Pose values{};
  for (std::size_t i = 0; i < profile::kPoseInputs; ++i) {
    values[i] = pose[i];
  }
  profile->filter.Step(values, seconds);
  for (std::size_t i = 0; i < profile::kPoseInputs; ++i) {
    pose[i] = static_cast<float>(values[i]);
  }
  return 0;
}

KELMA_EXTERN_C int kelma_profile_settled(const kelma_profile* profile) {
  return profile == nullptr ? -1 : (profile->filter.Settled() ? 1 : 0);
}

KELMA_EXTERN_C int kelma_profile_reset(kelma_profile* profile) {
  if (profile == nullptr) {
    return -1;
  }
  profile->Rest();
  return 0;
}

KELMA_EXTERN_C void kelma_profile_close(kelma_profile* profile) { delete profile; }

KELMA_EXTERN_C int kelma_profile_choose(const char* program, char* path, int size) {
  if (path == nullptr || size < 1) {
    return -1;
  }
  try {
    KELMASDK::Environment env = KELMASDK::SystemEnvironment();
    env.hostProgramName = [name = std::string(program != nullptr ? program : "")] { return name; };
    const KELMASDK::ProfileCandidate found = KELMASDK::FindProfile(env);
    Copy(found.path, path, size);
    return found.path.empty() ? 0 : (found.onlyInTemporaryFolder ? 2 : 1);
  } catch (const std::exception&) {
    return -1;
  }
}
