// The files of the cueing reference check: the telemetry rows a host program writes, and the
// trace it leaves for the reference to compare ("W t" + the eight values as written, then
// "P t roll pitch yaw surge sway heave" for every pose sampled).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "kelma.h"

namespace KELMASDK::test_support {

struct CueingRow {
  double t = 0;
  float v[8] = {};
};

// Lines of "t" and the eight telemetry values; none when the file cannot be read.
inline std::vector<CueingRow> ReadCueingRows(const char* path) {
  std::vector<CueingRow> rows;
  std::ifstream input(path);
  CueingRow row;
  while (input >> row.t >> row.v[0] >> row.v[1] >> row.v[2] >> row.v[3] >> row.v[4] >> row.v[5] >>
         row.v[6] >> row.v[7]) {
    rows.push_back(row);
  }
  return rows;
}

// Times relative to `startNs`; poses before it are left out. False when the file cannot be made.
inline bool WriteCueingTrace(const char* path, const std::vector<CueingRow>& rows,
                             const std::vector<int64_t>& writtenNs,
                             const std::vector<kelma_pose>& poses, int64_t startNs) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    return false;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::fprintf(out, "W %.9f", static_cast<double>(writtenNs[i] - startNs) * 1e-9);
    for (const float v : rows[i].v) {
      std::fprintf(out, " %.9g", static_cast<double>(v));
    }
    std::fprintf(out, "\n");
  }
  for (const kelma_pose& p : poses) {
    if (p.timeNs >= startNs) {
      std::fprintf(out, "P %.9f %.9g %.9g %.9g %.9g %.9g %.9g\n",
                   static_cast<double>(p.timeNs - startNs) * 1e-9, static_cast<double>(p.roll),
                   static_cast<double>(p.pitch), static_cast<double>(p.yaw),
                   static_cast<double>(p.surge), static_cast<double>(p.sway),
                   static_cast<double>(p.heave));
    }
  }
  return std::fclose(out) == 0;
}

}  // namespace KELMASDK::test_support
