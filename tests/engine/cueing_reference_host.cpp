// A host for the cueing reference check (cueing_reference.py): writes the telemetry of an input
// file at its times to an object driving the controller simulator, and prints the times of the
// writes as made and the pose of every cycle, both on the library's monotonic clock from the
// start of the run.
//
// Input lines: t accelX accelY accelZ rateRoll ratePitch rateYaw attitudeRoll attitudePitch
// Output lines: "W t" + the eight values as written; "P t roll pitch yaw surge sway heave".
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/safety_settings.h"
#include "platform/clock.h"
#include "test_support/cueing_trace.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using Row = test_support::CueingRow;

std::mutex posesMutex;
std::vector<kelma_pose> poses;
ClientContext* sampled = nullptr;

void SamplePose() {
  kelma_pose pose{};
  pose.size = sizeof(pose);
  if (GetPose(*sampled, &pose) == 0) {
    const std::lock_guard<std::mutex> guard(posesMutex);
    poses.push_back(pose);
  }
}

int Run(const char* inputPath, const char* outputPath) {
  const std::vector<Row> rows = test_support::ReadCueingRows(inputPath);
  if (rows.empty()) {
    std::fprintf(stderr, "no input rows in %s\n", inputPath);
    return 2;
  }
  test_support::PrivateFolder folder;
  sim::ControllerSim controller;
  auto context = std::make_unique<ClientContext>(
      test_support::SimulatorEnvironment({controller.PortName()}, folder));
  // A workspace large enough that nothing is clamped: the filters' output itself is compared.
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  GetCueing(*context, &parameters);
  for (int i = 0; i < 3; ++i) {
    parameters.workspace[i] = 1.57F;
    parameters.workspace[i + 3] = 1.0F;
  }
  if (SetCueing(*context, &parameters) != 0 || Open(*context) != 0 ||
      !test_support::WaitFor([&] { return IsReady(*context); })) {
    std::fprintf(stderr, "the object did not start\n");
    return 2;
  }
  poses.reserve(200'000);
  sampled = context.get();
  SetCallbackUpdateFunction(*context, SamplePose);
  std::vector<int64_t> written(rows.size());
  const int64_t start = platform::MonotonicNowNs() + 100'000'000;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    platform::SleepUntilNs(start + static_cast<int64_t>(rows[i].t * 1e9));
    const Row& r = rows[i];
    kelma_telemetry t{
        sizeof(kelma_telemetry), 0, r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], r.v[5], r.v[6], r.v[7]};
    written[i] = platform::MonotonicNowNs();
    if (WriteTelemetry(*context, &t) != 0) {
      std::fprintf(stderr, "telemetry refused at row %zu\n", i);
      return 2;
    }
  }
  platform::SleepUntilNs(platform::MonotonicNowNs() + 300'000'000);
  SetCallbackUpdateFunction(*context, nullptr);
  Close(*context);
  if (!test_support::WriteCueingTrace(outputPath, rows, written, poses, start)) {
    return 2;
  }
  return 0;
}

}  // namespace
}  // namespace KELMASDK

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s input output\n", argv[0]);
    return 2;
  }
  return KELMASDK::Run(argv[1], argv[2]);
}
