#include "export_csv.h"

#include <cstdio>
#include <string>

namespace kelmactl {
namespace {

constexpr const char* kHeader =
    "time_s,sequence,origin_mode,axis_processing,lan_mode,parked,gentle_resume,"
    "axis1,axis2,axis3,axis4,axis5,axis6,speedAxis123,accelAxis123,speedAxis4,accelAxis4,"
    "roll,pitch,yaw,heave,sway,surge,rotationMR,gravityMR,commandCount,commandStride,"
    "target1,target2,target3,target4,target5,target6,commands";

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

// A CSV field in double quotes, its quotes doubled.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + "\"";
}

}  // namespace

// Columns of recordings that hold motion cueing; absent from the others.
constexpr const char* kCueingHeader =
    ",cueing,accelX,accelY,accelZ,rateRoll,ratePitch,rateYaw,attitudeRoll,attitudePitch,"
    "cueingRoll,cueingPitch,cueingYaw,cueingSurge,cueingSway,cueingHeave";

// The column of recordings made with a profile active: its identity, 0 where none was.
constexpr const char* kProfileHeader = ",profile";

// The columns of recordings in which the safety limiter cut or a software stop ran.
constexpr const char* kSafetyHeader = ",stopParking,safetyCut,stopped";

void WriteCsv(RecordingFile& file, std::ostream& out) {
  bool cueing = false;
  bool profile = false;
  bool safety = false;
  Record r{};
  while (file.Next(r)) {
    safety = safety || (r.flags & (KELMA_RECORD_STOP_PARKING | KELMA_RECORD_SAFETY_CUT |
                                   KELMA_RECORD_STOPPED)) != 0;
    cueing = cueing || (r.flags & KELMA_RECORD_CUEING) != 0;
    profile = profile || (r.flags & KELMA_RECORD_PROFILE) != 0;
  }
  file.Rewind();
  out << kHeader << (cueing ? kCueingHeader : "") << (profile ? kProfileHeader : "")
      << (safety ? kSafetyHeader : "") << "\n";
  bool first = true;
  int64_t firstNs = 0;
  while (file.Next(r)) {
    if (first) {
      firstNs = r.timeNs;
      first = false;
    }
    const _kelma_data_packet& p = r.packet;
    std::string line = Number(static_cast<double>(NsBetween(firstNs, r.timeNs)) / 1e9) + "," +
                       std::to_string(r.sequence);
    for (const uint32_t flag :
         {KELMA_RECORD_ORIGIN_MODE, KELMA_RECORD_AXIS_PROCESSING, KELMA_RECORD_LAN,
          KELMA_RECORD_PARKED, KELMA_RECORD_GENTLE_RESUME}) {
      line += (r.flags & flag) != 0 ? ",1" : ",0";
    }
    const float* values = &p.axis1;
    for (int v = 0; v < 18; ++v) {
      line += "," + Number(values[v]);
    }
    line += "," + std::to_string(p.commandCount) + "," + std::to_string(p.commandStride);
    for (const float target : r.targets) {
      line += "," + Number(target);
    }
    std::string commands;
    for (int i = 0; const char* command = kelma_packet_command(&p, i); ++i) {
      commands += (commands.empty() ? "" : " ") + std::string(command);
    }
    line += "," + Quoted(commands);
    if (cueing) {
      line += (r.flags & KELMA_RECORD_CUEING) != 0 ? ",1" : ",0";
      for (const float value : r.telemetry) {
        line += "," + Number(value);
      }
      for (const float value : r.cueingPose) {
        line += "," + Number(value);
      }
    }
    if (profile) {
      line += "," + std::to_string((r.flags & KELMA_RECORD_PROFILE) != 0 ? r.profile : 0);
    }
    if (safety) {
      for (const uint32_t flag :
           {KELMA_RECORD_STOP_PARKING, KELMA_RECORD_SAFETY_CUT, KELMA_RECORD_STOPPED}) {
        line += (r.flags & flag) != 0 ? ",1" : ",0";
      }
    }
    out << line << "\n";
  }
}

}  // namespace kelmactl
