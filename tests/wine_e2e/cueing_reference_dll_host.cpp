// The cueing reference check's host for the real kelma.dll under Wine (see
// tests/engine/cueing_reference.py): the same input and output files as the native host, through
// the flat functions only, against the four-axis simulator that run.sh puts on a COM port.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "kelma.h"
#include "test_support/cueing_trace.h"

namespace {

using Row = KELMASDK::test_support::CueingRow;

std::mutex posesMutex;
std::vector<kelma_pose> poses;

void SamplePose() {
  kelma_pose pose{};
  pose.size = sizeof(pose);
  if (kelmaGetPose(&pose) == 0) {
    const std::lock_guard<std::mutex> guard(posesMutex);
    poses.push_back(pose);
  }
}

// The performance counter in nanoseconds, as the library reads its monotonic clock.
int64_t NowNs() {
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  const int64_t f = frequency.QuadPart;
  return (counter.QuadPart / f) * 1'000'000'000 + (counter.QuadPart % f) * 1'000'000'000 / f;
}

void SleepUntil(int64_t deadlineNs) {
  for (int64_t now = NowNs(); now < deadlineNs; now = NowNs()) {
    if (deadlineNs - now > 2'000'000) {
      Sleep(1);
    } else {
      std::this_thread::yield();
    }
  }
}

int Run(const char* inputPath, const char* outputPath) {
  const std::vector<Row> rows = KELMASDK::test_support::ReadCueingRows(inputPath);
  const std::string port = e2e::Env("KELMA_E2E_FOUR");
  if (rows.empty() || port.empty()) {
    std::fprintf(stderr, "no input rows in %s, or no simulator port\n", inputPath);
    return 2;
  }
  e2e::RememberPort(port);
  if (kelmaOpen() != 0 || !e2e::WaitFor([] { return kelmaIsReady(); })) {
    std::fprintf(stderr, "the library did not start\n");
    return 2;
  }
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  kelmaGetCueing(&parameters);
  for (int i = 0; i < 3; ++i) {
    parameters.workspace[i] = 1.57F;
    parameters.workspace[i + 3] = 1.0F;
  }
  if (kelmaSetCueing(&parameters) != 0) {
    return 2;
  }
  poses.reserve(200'000);
  kelmaSetCallbackUpdateFunction(SamplePose);
  std::vector<int64_t> written(rows.size());
  const int64_t start = NowNs() + 100'000'000;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SleepUntil(start + static_cast<int64_t>(rows[i].t * 1e9));
    const Row& r = rows[i];
    const kelma_telemetry t{
        sizeof(kelma_telemetry), 0, r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], r.v[5], r.v[6], r.v[7]};
    written[i] = NowNs();
    if (kelmaWriteTelemetry(&t) != 0) {
      std::fprintf(stderr, "telemetry refused at row %zu\n", i);
      return 2;
    }
  }
  SleepUntil(NowNs() + 300'000'000);
  kelmaSetCallbackUpdateFunction(nullptr);
  kelmaClose();
  if (!KELMASDK::test_support::WriteCueingTrace(outputPath, rows, written, poses, start)) {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s input output\n", argv[0]);
    return 2;
  }
  return Run(argv[1], argv[2]);
}
