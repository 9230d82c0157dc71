#include "dashboard_feed.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kelmactl {
namespace {

constexpr std::size_t kKeptMessages = 50;
// At most this many cycles a frame go to the traces (the newest kept, evenly spread).
constexpr std::size_t kTraceSamplesPerFrame = 8;

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double WallMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()) /
         1000.0;
}

void Number(std::string& out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5g", std::isfinite(value) ? value : 0.0);
  out += text;
}

void Numbers(std::string& out, const float* values, int count) {
  out += '[';
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      out += ',';
    }
    Number(out, values[i]);
  }
  out += ']';
}

void PoseOf(const kelma_pose& pose, float out[6]) {
  out[0] = pose.roll;
  out[1] = pose.pitch;
  out[2] = pose.yaw;
  out[3] = pose.surge;
  out[4] = pose.sway;
  out[5] = pose.heave;
}

}  // namespace

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Feed::Feed(SeatSource& source, std::string port)
    : source_(source), port_(std::move(port)), reports_(KELMA_CYCLE_RING) {
  source_.Listen(&Feed::OnLog, this);
}

Feed::~Feed() { source_.Listen(nullptr, nullptr); }

void Feed::OnLog(int level, const std::string& text, void* user) {
  auto& feed = *static_cast<Feed*>(user);
  const std::string entry = "[" + std::to_string(level) + "," + JsonText(text) + "]";
  const std::lock_guard lock(feed.mutex_);
  feed.fresh_.push_back(entry);
  if (feed.fresh_.size() > kKeptMessages) {
    feed.fresh_.pop_front();
  }
  feed.recent_.push_back(entry);
  if (feed.recent_.size() > kKeptMessages) {
    feed.recent_.pop_front();
  }
  const std::string active = "The profile ";
  if (text.rfind(active, 0) == 0 && text.size() > active.size() + 11 &&
      text.compare(text.size() - 11, 11, " is active.") == 0) {
    feed.activeProfile_ = text.substr(active.size(), text.size() - active.size() - 11);
  } else if (text.rfind("No profile:", 0) == 0) {
    feed.activeProfile_.clear();
  }
}

std::string Feed::RecentMessages() {
  const std::lock_guard lock(mutex_);
  std::string out = "[";
  for (const std::string& message : recent_) {
    out += (out.size() > 1 ? "," : "") + message;
  }
  return out + "]";
}

std::string Feed::ActiveProfile() {
  const std::lock_guard lock(mutex_);
  return chosenProfile_.empty() ? activeProfile_ : chosenProfile_;
}

void Feed::SetChosenProfile(const std::string& path) {
  const std::lock_guard lock(mutex_);
  chosenProfile_ = path;
}

// The cycles since the last frame, from the seat's ring of cycle reports (a report the feed was
// too slow for is counted in the next one's `lost`).
std::size_t Feed::Read() {
  reports_[0].size = sizeof(kelma_cycle_report);
  const int count = source_.ReadCycles(reports_.data(), KELMA_CYCLE_RING);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::string Feed::NextFrame() {
  source_.Poll();
  const std::size_t count = Read();
  if (count > 0) {
    latest_ = reports_[count - 1];
  }
  const int64_t now = MonotonicNs();
  if (rateStartNs_ == 0) {
    rateStartNs_ = now;
    rateStartCycles_ = latest_.cycle;
  } else if (now - rateStartNs_ >= 1'000'000'000) {
    rate_ = static_cast<double>(latest_.cycle - rateStartCycles_) * 1e9 /
            static_cast<double>(now - rateStartNs_);
    rateStartNs_ = now;
    rateStartCycles_ = latest_.cycle;
  }
  const SeatStatus status = source_.Status();
  const int state = status.state;
  kelma_seat_info info{};
  std::string port = port_;
  if (source_.Info(info)) {
    port = info.lan != 0 ? info.address : info.port;
  }
  std::string out;
  out.reserve(2048);
  out += "{\"now\":";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", WallMs());
  out += text;
  out += ",\"age\":";
  Number(out, latest_.timeNs == 0 ? 0.0 : static_cast<double>(now - latest_.timeNs) / 1e6);
  out += ",\"seat\":{\"state\":" + std::to_string(state) +
         ",\"stateName\":" + JsonText(kelma_state_name(state)) +
         ",\"ready\":" + (status.ready ? "true" : "false") +
         ",\"parked\":" + (status.parked ? "true" : "false") +
         ",\"origin\":" + (status.origin ? "true" : "false") +
         ",\"running\":" + (status.running ? "true" : "false") +
         ",\"stop\":" + std::to_string(status.stopState) +
         ",\"attached\":" + JsonText(source_.Channel()) + ",\"serial\":" + JsonText(status.serial) +
         ",\"port\":" + JsonText(port) + ",\"link\":" + std::to_string(latest_.link) +
         ",\"flags\":" + std::to_string(latest_.flags) + "}";
  float pose[6];
  PoseOf(latest_.pose, pose);
  out += ",\"pose\":";
  Numbers(out, pose, 6);
  out += ",\"targets\":";
  Numbers(out, latest_.targets, latest_.targetCount);
  out += ",\"speed\":";
  Number(out, latest_.speed);
  out += ",\"counters\":{\"cycles\":" + std::to_string(latest_.cycle) + ",\"rate\":";
  Number(out, rate_);
  out += ",\"clamps\":" + std::to_string(latest_.clamps) +
         ",\"parks\":" + std::to_string(latest_.parks) +
         ",\"reconnections\":" + std::to_string(latest_.reconnections) +
         ",\"safety\":" + std::to_string(latest_.safetyCuts) + "}";
  // The traces: time (ms, monotonic), the pose, the telemetry's accelerations and rates.
  out += ",\"samples\":[";
  const std::size_t step = count > kTraceSamplesPerFrame ? count / kTraceSamplesPerFrame : 1;
  bool first = true;
  for (std::size_t i = count % step; i < count; i += step) {
    const kelma_cycle_report& report = reports_[i];
    float values[12];
    PoseOf(report.pose, values);
    const kelma_telemetry& telemetry = report.telemetry;
    const float tele[6] = {telemetry.accelX,   telemetry.accelY,    telemetry.accelZ,
                           telemetry.rateRoll, telemetry.ratePitch, telemetry.rateYaw};
    std::copy(tele, tele + 6, values + 6);
    out += first ? "[" : ",[";
    first = false;
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(report.timeNs) / 1e6);
    out += text;
    for (const float value : values) {
      out += ',';
      Number(out, value);
    }
    out += ']';
  }
  out += "],\"log\":[";
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < fresh_.size(); ++i) {
      out += (i > 0 ? "," : "") + fresh_[i];
    }
    fresh_.clear();
    out += "],\"profile\":" + JsonText(chosenProfile_.empty() ? activeProfile_ : chosenProfile_);
  }
  return out + "}";
}

}  // namespace kelmactl
