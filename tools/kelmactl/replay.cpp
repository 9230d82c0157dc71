// kelmactl replay: a recording played back through the library at its recorded timing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "commands.h"
#include "console.h"
#include "recording_file.h"
#include "seat_safety.h"
#include "seat_session.h"

namespace kelmactl {
namespace {

constexpr int64_t kProgressEveryNs = 100'000'000;

// The serial cycles the seat has run (kelmactl talks to serial controllers only).
std::atomic<uint64_t> cycles{0};
void CountCycle() { cycles.fetch_add(1, std::memory_order_relaxed); }

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepUntilNs(int64_t ns) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s", s);
  return text;
}

std::string Progress(double done, double total, double rate, std::size_t record,
                     std::size_t records, int pass) {
  constexpr int kWidth = 30;
  const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(std::lround(fraction * kWidth));
  char rateText[32];
  std::snprintf(rateText, sizeof(rateText), "%.0f/s", rate);
  std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
                     Seconds(done) + " of " + Seconds(total) + "  " + rateText + "  record " +
                     std::to_string(record) + " of " + std::to_string(records);
  if (pass > 1) {
    text += "  pass " + std::to_string(pass);
  }
  return text;
}

// The latest packet has been taken by the update thread (its cycle then ends before Close
// gets the mutex).
void WaitTaken(kelma_seat* seat) {
  while (kelma_seat_packet_waiting(seat) && kelma_seat_is_running(seat)) {
    SleepUntilNs(NowNs() + 100'000);
  }
}

// How many records the file holds and how long it runs, in one pass.
struct Extent {
  std::size_t records = 0;
  int64_t firstNs = 0;
  int64_t lastNs = 0;
  double Seconds() const { return static_cast<double>(NsBetween(firstNs, lastNs)) / 1e9; }
};

Extent Measure(RecordingFile& file) {
  Extent extent;
  Record record{};
  while (file.Next(record)) {
    if (extent.records++ == 0) {
      extent.firstNs = record.timeNs;
    }
    extent.lastNs = record.timeNs;
  }
  file.Rewind();
  return extent;
}

}  // namespace

int RunReplay(Arguments& args) {
  const std::optional<std::string> port = args.Option("--port");
  const std::optional<std::string> seat = args.Option("--seat");
  const bool simulate = args.Flag("--simulate");
  const double speed = args.PositiveNumber("--speed").value_or(1.0);
  const bool loop = args.Flag("--loop");
  const std::string file = args.One("the recording FILE");
  if (port && simulate) {
    throw UsageError("--port and --simulate exclude each other");
  }
  if (port) {
    if (auto problem = PortNameProblem(*port)) {
      throw UsageError(*problem);
    }
  }
  if (seat) {
    if (auto problem = SeatProblem(*seat)) {
      throw UsageError(*problem);
    }
    if (port || simulate) {
      throw UsageError("--seat excludes --port and --simulate");
    }
  }
  // Read as it plays: a recording of any length takes no more memory than a record.
  RecordingFile recording(file);
  const Extent extent = Measure(recording);
  const double total = extent.Seconds() / speed;

  CatchInterrupt();
  SeatSession session(port, simulate, seat);
  kelma_seat* const handle = session.Seat();
  kelma_seat_set_callback_update_function(handle, CountCycle);
  // The first record waits in the slot for the first cycle after the start-up, as the packet
  // that the host had written before did when the recording was made.
  Record record{};
  recording.Next(record);
  kelma_seat_write_record(handle, &record);
  std::string why;
  if (!session.Start(why)) {
    throw Failure(why);
  }
  // Ctrl-C makes the software stop at once, from the handler; the loop below then ends.
  const StopOnCtrlC stopOnCtrlC(handle);
  WaitTaken(handle);
  LiveLine live;
  std::size_t written = 1;
  int pass = 0;
  // Where Ctrl-C stopped the replay: the first record not played, and the recording's time.
  std::size_t stoppedAt = 0;
  double stoppedSeconds = 0.0;
  const int64_t firstStart = NowNs();
  do {
    ++pass;
    const int64_t start = NowNs();
    int64_t nextProgress = start;
    if (pass > 1) {
      recording.Rewind();
    }
    for (std::size_t i = pass == 1 ? 1 : 0; i < extent.records && !Interrupted(); ++i) {
      if (!recording.Next(record)) {
        break;
      }
      const uint64_t offsetNs = NsBetween(extent.firstNs, record.timeNs);
      const int64_t due = ReplayDueNs(start, offsetNs, speed);
      for (int64_t now = NowNs(); now < due && !Interrupted(); now = NowNs()) {
        if (now >= nextProgress) {
          const double elapsed = static_cast<double>(now - start) / 1e9;
          const double all = static_cast<double>(now - firstStart) / 1e9;
          live.Show(
              Progress(elapsed, total, all > 0 ? written / all : 0.0, i, extent.records, pass));
          nextProgress = now + (live.Terminal() ? kProgressEveryNs : 10 * kProgressEveryNs);
        }
        SleepUntilNs(std::min(due, nextProgress));
      }
      if (Interrupted()) {
        stoppedAt = i;
        stoppedSeconds = static_cast<double>(offsetNs) / 1e9;
        break;
      }
      if (!kelma_seat_is_running(handle)) {
        throw Failure("the controller stopped during the replay: " +
                      StateText(kelma_seat_get_state(handle)));
      }
      // Every record is one cycle: a packet still waiting when the next is due (a cycle that
      // ran late) is taken first, rather than overwritten. The record's modes go with its
      // packet.
      WaitTaken(handle);
      kelma_seat_write_record(handle, &record);
      ++written;
    }
    const double all = static_cast<double>(NowNs() - firstStart) / 1e9;
    live.Show(Progress(Interrupted() ? static_cast<double>(NowNs() - start) / 1e9 : total, total,
                       all > 0 ? written / all : 0.0, Interrupted() ? 0 : extent.records,
                       extent.records, pass),
              true);
  } while (loop && !Interrupted());
  live.Finish();
  if (Interrupted()) {
    StopAndClose(handle);  // the seat ramps to its origin and holds, then closes
  } else {
    WaitTaken(handle);
    session.Close();
  }
  std::cout << "replayed " << written << " records";
  if (simulate) {
    std::cout << "; the simulated controller got the commands of " << cycles.load() << " cycles";
  }
  std::cout << "\n";
  if (Interrupted()) {
    std::cout << "stopped by Ctrl-C before record " << stoppedAt + 1 << " of " << extent.records
              << ", at " << Seconds(stoppedSeconds) << " of the recording's "
              << Seconds(extent.Seconds()) << " (pass " << pass << ")\n";
    return kExitInterrupted;
  }
  return kExitOk;
}

}  // namespace kelmactl
