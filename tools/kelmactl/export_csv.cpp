#include "export_csv.h"

#include <cstdio>
#include <string>

#include "engine/raw_commands.h"
#include "recording_file.h"

namespace kelmactl {
namespace {

using namespace KELMASDK::recording;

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

void WriteCsv(const std::vector<Record>& records, std::ostream& out) {
  bool cueing = false;
  bool profile = false;
  bool safety = false;
  for (const Record& r : records) {
    safety = safety || (r.flags & (kFlagStopParking | kFlagSafetyCut | kFlagStopped)) != 0;
    cueing = cueing || (r.flags & kFlagCueing) != 0;
    profile = profile || (r.flags & kFlagProfile) != 0;
  }
  out << kHeader << (cueing ? kCueingHeader : "") << (profile ? kProfileHeader : "")
      << (safety ? kSafetyHeader : "") << "\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    const _kelma_data_packet& p = r.packet;
    std::string line = Number(SecondsSinceStart(records, i)) + "," + std::to_string(r.sequence);
    for (const uint16_t flag :
         {kFlagOriginMode, kFlagAxisProcessing, kFlagLANMode, kFlagParked, kFlagGentleResume}) {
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
    KELMASDK::ForEachRawCommand(p, [&commands](std::string_view command) {
      commands += (commands.empty() ? "" : " ") + std::string(command);
    });
    line += "," + Quoted(commands);
    if (cueing) {
      line += (r.flags & kFlagCueing) != 0 ? ",1" : ",0";
      for (const float value : r.telemetry) {
        line += "," + Number(value);
      }
      for (const float value : r.cueingPose) {
        line += "," + Number(value);
      }
    }
    if (profile) {
      line += "," + std::to_string((r.flags & kFlagProfile) != 0 ? r.profile : 0);
    }
    if (safety) {
      for (const uint16_t flag : {kFlagStopParking, kFlagSafetyCut, kFlagStopped}) {
        line += (r.flags & flag) != 0 ? ",1" : ",0";
      }
    }
    out << line << "\n";
  }
}

}  // namespace kelmactl
