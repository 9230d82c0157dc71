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

namespace {

struct Row {
  double t = 0;
  float v[8] = {};
};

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
  std::vector<Row> rows;
  std::ifstream input(inputPath);
  Row row;
  while (input >> row.t >> row.v[0] >> row.v[1] >> row.v[2] >> row.v[3] >> row.v[4] >> row.v[5] >>
         row.v[6] >> row.v[7]) {
    rows.push_back(row);
  }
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
  std::FILE* out = std::fopen(outputPath, "w");
  if (out == nullptr) {
    return 2;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::fprintf(out, "W %.9f", static_cast<double>(written[i] - start) * 1e-9);
    for (const float v : rows[i].v) {
      std::fprintf(out, " %.9g", static_cast<double>(v));
    }
    std::fprintf(out, "\n");
  }
  for (const kelma_pose& p : poses) {
    if (p.timeNs >= start) {
      std::fprintf(out, "P %.9f %.9g %.9g %.9g %.9g %.9g %.9g\n",
                   static_cast<double>(p.timeNs - start) * 1e-9, static_cast<double>(p.roll),
                   static_cast<double>(p.pitch), static_cast<double>(p.yaw),
                   static_cast<double>(p.surge), static_cast<double>(p.sway),
                   static_cast<double>(p.heave));
    }
  }
  std::fclose(out);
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
