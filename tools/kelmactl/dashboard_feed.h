// What the dashboard's pages see: each frame is one JSON text with the seat's state, the pose
// and targets of its latest cycle, the cycles since the last frame (for the traces), its
// counters and the messages logged since; built from the public interface only.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "dashboard_source.h"
#include "kelma.h"

namespace kelmactl {

class Feed {
 public:
  // `port` is the port the dashboard chose (shown until the seat says which it found);
  Feed(SeatSource& source, std::string port);
  ~Feed();
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // The next frame; called by one thread at a time (the server's), about 60 times a second.
  std::string NextFrame();
  // The last messages, for a page that has just opened, as a JSON array.
  std::string RecentMessages();
  // The profile the dashboard chose (--profile, or on the page), else the one the library last
  // said was active ("" for none).
  std::string ActiveProfile();
  void SetChosenProfile(const std::string& path);

 private:
  static void OnLog(int level, const std::string& text, void* user);
  // Takes the reports written since the last call into reports_; returns how many.
  std::size_t Read();

  SeatSource& source_;
  std::string port_;
  int64_t rateStartNs_ = 0;
  uint64_t rateStartCycles_ = 0;
  double rate_ = 0;
  kelma_cycle_report latest_{};
  std::vector<kelma_cycle_report> reports_;  // KELMA_CYCLE_RING of them, made once

  std::mutex mutex_;  // the messages below, which the log callback fills on the seat's thread
  // Each message as a JSON array [level, text] (KELMA_LOG_ERROR ... KELMA_LOG_DEBUG).
  std::deque<std::string> fresh_;
  std::deque<std::string> recent_;
  std::string activeProfile_;
  std::string chosenProfile_;
};

// Escapes text for a JSON string, quotes included.
std::string JsonText(const std::string& text);

}  // namespace kelmactl
