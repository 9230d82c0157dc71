// kelmactl replay: a recording played back through the library at its recorded timing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "console.h"
#include "engine/client_operations.h"
#include "engine/host_watchdog.h"
#include "engine/status_queries.h"
#include "platform/clock.h"
#include "recording_file.h"
#include "session.h"
#include "simulated_controller.h"

namespace kelmactl {
namespace {

using namespace KELMASDK;

constexpr int64_t kProgressEveryNs = 100'000'000;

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
void WaitTaken(ClientContext& context) {
  while (context.exchange->newData.load() && context.running.load()) {
    platform::SleepUntilNs(platform::MonotonicNowNs() + 100'000);
  }
}

// The modes as recorded, set without a wake-up: the packet's Write runs the one cycle. A park
// of the host watchdog drove the seat to its origin as origin mode does.
void SetModes(ClientContext& context, const Record& record) {
  context.originMode.store((record.flags & (KELMA_RECORD_ORIGIN_MODE | KELMA_RECORD_PARKED)) != 0);
  context.axisProcessing.store((record.flags & KELMA_RECORD_AXIS_PROCESSING) != 0);
}

// The packet as the cycle used it: during the gentle resume after a park with the origin speed
// and acceleration (kelmactl never arms a watchdog of its own).
_kelma_data_packet Replayed(const Record& record) {
  _kelma_data_packet packet = record.packet;
  if ((record.flags & KELMA_RECORD_GENTLE_RESUME) != 0) {
    packet.speedAxis123 = packet.speedAxis4 = KELMA_ORIGIN_SPEED;
    packet.accelAxis123 = packet.accelAxis4 = KELMA_ORIGIN_ACCEL;
  }
  return packet;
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
  const std::vector<Record> records = LoadRecording(file);
  const double total = SecondsSinceStart(records, records.size() - 1) / speed;

  CatchInterrupt();
  Session session(port, simulate, seat);
  ClientContext& context = session.Context();
  // The first record waits in the slot for the first cycle after the start-up, as the packet
  // that the host had written before did when the recording was made.
  SetModes(context, records.front());
  const _kelma_data_packet first = Replayed(records.front());
  Write(context, &first);
  std::string why;
  if (!session.Start(why)) {
    throw Failure(why);
  }
  WaitTaken(context);
  LiveLine live;
  std::size_t written = 1;
  int pass = 0;
  // Where Ctrl-C stopped the replay: the first record not played, and the recording's time.
  std::size_t stoppedAt = 0;
  double stoppedSeconds = 0.0;
  const int64_t firstStart = platform::MonotonicNowNs();
  do {
    ++pass;
    const int64_t start = platform::MonotonicNowNs();
    int64_t nextProgress = start;
    for (std::size_t i = pass == 1 ? 1 : 0; i < records.size() && !Interrupted(); ++i) {
      const Record& record = records[i];
      const int64_t due = ReplayDueNs(start, records, i, speed);
      for (int64_t now = platform::MonotonicNowNs(); now < due && !Interrupted();
           now = platform::MonotonicNowNs()) {
        if (now >= nextProgress) {
          const double elapsed = static_cast<double>(now - start) / 1e9;
          const double all = static_cast<double>(now - firstStart) / 1e9;
          live.Show(
              Progress(elapsed, total, all > 0 ? written / all : 0.0, i, records.size(), pass));
          nextProgress = now + (live.Terminal() ? kProgressEveryNs : 10 * kProgressEveryNs);
        }
        platform::SleepUntilNs(std::min(due, nextProgress));
      }
      if (Interrupted()) {
        stoppedAt = i;
        stoppedSeconds = SecondsSinceStart(records, i);
        break;
      }
      if (!context.running.load()) {
        throw Failure("the controller stopped during the replay: state " +
                      std::to_string(QueryState(context)) + " (" +
                      kelma_state_name(QueryState(context)) + ")");
      }
      // The modes as recorded, set without a wake-up: the packet's Write runs the one cycle.
      // Every record is one cycle: a packet still waiting when the next is due (a cycle that
      // ran late) is taken first, rather than overwritten.
      WaitTaken(context);
      SetModes(context, record);
      const _kelma_data_packet packet = Replayed(record);
      Write(context, &packet);
      ++written;
    }
    const double all = static_cast<double>(platform::MonotonicNowNs() - firstStart) / 1e9;
    live.Show(Progress(Interrupted() ? static_cast<double>(platform::MonotonicNowNs() - start) / 1e9
                                     : total,
                       total, all > 0 ? written / all : 0.0, Interrupted() ? 0 : records.size(),
                       records.size(), pass),
              true);
  } while (loop && !Interrupted());
  live.Finish();
  WaitTaken(context);
  session.Close();
  std::cout << "replayed " << written << " records";
  if (const SimulatedController* simulator = session.Simulator()) {
    std::cout << "; the simulated controller got " << simulator->PositionCommands()
              << " position commands";
  }
  std::cout << "\n";
  if (Interrupted()) {
    std::cout << "stopped by Ctrl-C before record " << stoppedAt + 1 << " of " << records.size()
              << ", at " << Seconds(stoppedSeconds) << " of the recording's "
              << Seconds(SecondsSinceStart(records, records.size() - 1)) << " (pass " << pass
              << ")\n";
    return kExitInterrupted;
  }
  return kExitOk;
}

}  // namespace kelmactl
