// Serial update cycles per second against the controller simulator (replying at once), set
// against what the 5 ms pause and a 115200 baud line allow, with the update thread's CPU time and
// the link's system calls per exchange, for the byte-at-a-time and the chunked reading form in
// one run; then the CPU time that the update thread uses while no packets arrive.
//
//   cycle_rate [window seconds, default 3]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/client_operations.h"
#include "motion_writer.h"
#include "seat_session.h"
#include "serial/serial_port.h"
#include "system_call_counter.h"
#include "thread_probe.h"
#include "wire_budget.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Model {
  const char* name;
  const char* identification;
  std::size_t positionCommandBytes;  // "p" + two hex digits per actuator + ";"
};

// The lengths follow from the actuator count: 1 + 4 x 2 + 1 = 10 bytes and 1 + 6 x 2 + 1 = 14.
// They enter the computed line time only, so a wrong one would shift limit and onWire but not the
// measured rate.
constexpr Model kModels[] = {{"4-axis", "KELMA-DEVICE", 10}, {"6-axis", "KELMA6-DEVICE", 14}};
constexpr std::size_t kSpeedCommandBytes = 10;  // "a" + four pairs + ";"

// With no reply delay, the measured period holds the library's own work and its pause; the time on
// a real line is added later by calculation.
sim::ControllerOptions FastController(const Model& model) {
  sim::ControllerOptions options;
  options.identification = model.identification;
  options.replyDelay = std::chrono::milliseconds(0);
  return options;
}

// The status line that answers every motion command, as the simulator sends it.
std::string StatusLine(const sim::ControllerOptions& options) {
  char code[16];
  // Two digits at least, so a code of 5 takes the same room as 15. RunRate uses only the length of
  // this line, as the reply's share of the wire bytes.
  std::snprintf(code, sizeof(code), "%02d", options.statusCode);
  return "KELMA-STATUS-" + std::string(code) + "-EXT4-" + options.statusExt + options.lineEnd;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One case's results for one reading form. RunRate fills it just before it returns true, so after
// a failure the figures stay zero and main leaves the case out.
struct Rate {
  double achieved = 0;   // cycles per second
  double exchanges = 0;  // per cycle
  std::size_t wireBytes = 0;
  double limit = 0;   // what the pause and a 115200 baud line allow
  double onWire = 0;  // the measured period plus the wire time
  double cpuUsPerExchange = 0;
  double callsPerExchange = 0;
  double writesPerSecond = 0;
};

// The update callback runs on the update thread: from its first call on, that thread's
// system calls are counted.
void CountUpdateThread() { CountCallsOfThisThread(); }

// Reads running counters before and after a window of windowS seconds and divides the differences
// by the commands the simulator received in between. Position commands stand for cycles, because
// the moving targets make each cycle send one; speed commands count as further exchanges. Returns
// false if the cycles do not start or the window holds no position command.
bool RunRate(const Model& model, Pace pace, bool changingSpeed, double windowS, ReadForm form,
             Rate& rate) {
  const sim::ControllerOptions options = FastController(model);
  SetSerialReadForm(form);  // for the port that Open opens
  SeatSession session(options);
  ClientContext& context = session.Context();
  // Set before the port opens, so that the first callback already registers the update thread for
  // call counting.
  SetCallbackUpdateFunction(context, CountUpdateThread);
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "%s: the update thread did not start its cycles\n", model.name);
    return false;
  }
  SetAxisProcessingMode(context, false);  // the host's targets go to the wire as written

  // Declared after the session and so destroyed before it: the writing thread is joined while the
  // context it writes to still exists.
  MotionWriter writer(context, pace, changingSpeed);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the first speed change

  sim::ControllerSim& controller = session.Controller();
  // These readings are taken in the same order as those after the sleep, so each counter covers a
  // span close to the elapsed time. Keep the two groups in step when adding a counter.
  const std::size_t firstCommand = controller.CommandCount();
  const uint64_t writes0 = writer.Writes();
  const int64_t cpu0 = ThreadCpuNs(context.exchange->updateThread);
  const uint64_t calls0 = CountedCalls();
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const std::size_t lastCommand = controller.CommandCount();
  const uint64_t writes1 = writer.Writes();
  const int64_t cpu1 = ThreadCpuNs(context.exchange->updateThread);
  const uint64_t calls1 = CountedCalls();
  const double elapsed = Seconds(Clock::now() - t0);

  const std::vector<std::string> commands = controller.Commands();
  std::size_t positions = 0;
  std::size_t speeds = 0;
  // The writer is still running, so the list can hold commands that came after the window;
  // lastCommand cuts them off, and the size check keeps the index inside the list.
  for (std::size_t i = firstCommand; i < lastCommand && i < commands.size(); ++i) {
    positions += commands[i].starts_with("p") ? 1 : 0;
    speeds += commands[i].starts_with("a") ? 1 : 0;
  }
  // Every figure below divides by the positions or by a value derived from them, so an empty
  // window has to end here.
  if (positions == 0) {
    std::fprintf(stderr, "%s: no position command in the window\n", model.name);
    return false;
  }

  const std::string status = StatusLine(options);
  // A cycle's line time covers the command and its reply. With a 30-byte status line, the 4-axis
  // model needs 10 + 30 = 40 bytes at fixed speed and, with the speed exchange added, 80 bytes at
  // changing speed.
  rate.wireBytes = model.positionCommandBytes + status.size();
  if (changingSpeed) {
    rate.wireBytes += kSpeedCommandBytes + status.size();
  }
  const double exchanges = static_cast<double>(positions + speeds);
  rate.achieved = static_cast<double>(positions) / elapsed;
  rate.exchanges = exchanges / static_cast<double>(positions);
  // For 40 bytes the wire time is 400 bits / 115200 = 3.47 ms, so the limit is 1 / (5 + 3.47 ms),
  // about 118 cycles per second.
  rate.limit = CycleLimit(WireSeconds(rate.wireBytes));
  // The pseudo-terminal passes bytes on without line delay, so the wire time is added to the
  // measured period. At 195 cycles per second and 40 bytes, 5.13 + 3.47 = 8.60 ms gives about 116
  // per second, 0.985 of the limit.
  rate.onWire = 1.0 / (1.0 / rate.achieved + WireSeconds(rate.wireBytes));
  rate.cpuUsPerExchange = static_cast<double>(cpu1 - cpu0) / 1000.0 / exchanges;
  rate.callsPerExchange = static_cast<double>(calls1 - calls0) / exchanges;
  rate.writesPerSecond = static_cast<double>(writes1 - writes0) / elapsed;
  return true;
}

// The cycle's own cost, without any exchange: the HA model with a fixed speed sends its speed
// command once and nothing after it, so its cycles are the pause, the packet and the limits.
struct Floor {
  double cyclesPerSecond = 0;
  double cpuUsPerCycle = 0;
};

// Runs on for the life of the process and is never reset, so RunFloor works with differences.
// Relaxed increments are enough, as no other data is published through it.
std::atomic<uint64_t> cyclesSeen{0};
void CountCycle() { cyclesSeen.fetch_add(1, std::memory_order_relaxed); }

// Counts cycles by the update callback instead of by commands, since this model sends no command
// per cycle that could be counted.
bool RunFloor(double windowS, Floor& floor) {
  sim::ControllerOptions options;
  options.identification = "KELMAHA-DEVICE";
  options.replyDelay = std::chrono::milliseconds(0);
  SeatSession session(options);
  ClientContext& context = session.Context();
  SetCallbackUpdateFunction(context, CountCycle);
  // This model's first cycle shows as a speed command, hence the 'a'.
  if (!session.OpenAndWaitForFirstCycle('a')) {
    std::fprintf(stderr, "HA: the update thread did not start its cycles\n");
    return false;
  }
  SetAxisProcessingMode(context, false);
  // The speed has to stay fixed: a changing one would bring speed exchanges into the cost that is
  // meant to exclude them.
  MotionWriter writer(context, Pace::EveryMillisecond, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t cycles0 = cyclesSeen.load();
  const int64_t cpu0 = ThreadCpuNs(context.exchange->updateThread);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const uint64_t cycles1 = cyclesSeen.load();
  const int64_t cpu1 = ThreadCpuNs(context.exchange->updateThread);
  const double elapsed = Seconds(Clock::now() - t0);
  // Guards the divisions below; main then skips the table of added costs and exits with 1.
  if (cycles1 == cycles0) {
    return false;
  }
  const double cycles = static_cast<double>(cycles1 - cycles0);
  floor.cyclesPerSecond = cycles / elapsed;
  floor.cpuUsPerCycle = static_cast<double>(cpu1 - cpu0) / 1000.0 / cycles;
  return true;
}

// The values must keep the order and widths of the two heading lines in main. CycleLimit(0.0) is
// the rate with the pause alone, 1 / 5 ms = 200, so 190 cycles per second prints as 0.950 in that
// column.
void PrintRate(const Model& model, Pace pace, bool changingSpeed, ReadForm form, const Rate& r) {
  std::printf("%-7s %-5s %-8s %-7s %8.1f %5.2f %5.0f %7.1f %7.1f %6.3f %6.3f %8.1f %7.1f %9.0f\n",
              model.name, pace == Pace::EveryMillisecond ? "1ms" : "flat",
              changingSpeed ? "changing" : "fixed", form == ReadForm::Chunked ? "chunked" : "bytes",
              r.achieved, r.exchanges, static_cast<double>(r.wireBytes), r.limit, r.onWire,
              r.onWire / r.limit, r.achieved / CycleLimit(0.0), r.cpuUsPerExchange,
              r.callsPerExchange, r.writesPerSecond);
}

// The update thread's id, recorded by the update callback, which runs on that thread.
std::atomic<int> updateThreadTid{0};
void RecordUpdateThread() { updateThreadTid.store(CurrentThreadId()); }

// Measures the update thread with no writer running: CPU time shows spinning, and voluntary
// context switches show periodic waking.
bool RunIdle(double idleS) {
  SeatSession session(FastController(kModels[0]));
  ClientContext& context = session.Context();
  SetCallbackUpdateFunction(context, RecordUpdateThread);
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "idle: the update thread did not start its cycles\n");
    return false;
  }
  // Past the callback of the first cycle and its 5 ms pause: from here on it only waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Read after the sleep, when the first callback has stored the id. The switch count needs this
  // id, while the CPU clock is read through the thread object.
  const int tid = updateThreadTid.load();
  const std::size_t commands0 = session.Controller().CommandCount();
  const int64_t cpu0 = ThreadCpuNs(context.exchange->updateThread);
  const int64_t switches0 = VoluntarySwitches(tid);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(idleS));
  const int64_t cpu1 = ThreadCpuNs(context.exchange->updateThread);
  const int64_t switches1 = VoluntarySwitches(tid);
  const double elapsed = Seconds(Clock::now() - t0);
  const std::size_t commands1 = session.Controller().CommandCount();
  // A negative reading means that the clock could not be read. This fails the run, whereas
  // unreadable switch counts only drop their line from the output.
  if (cpu0 < 0 || cpu1 < 0) {
    std::fprintf(stderr, "idle: cannot read the update thread's CPU clock\n");
    return false;
  }

  std::printf("\nUpdate thread idle (4-axis, no packets, host thread asleep), %.2f s:\n", elapsed);
  std::printf("  CPU time            %10.1f us in total, %.1f us per second of idle\n",
              static_cast<double>(cpu1 - cpu0) / 1000.0,
              static_cast<double>(cpu1 - cpu0) / 1000.0 / elapsed);
  if (switches0 >= 0 && switches1 >= 0) {
    std::printf(
        "  voluntary switches  %10lld (a polling loop would add one per poll; a\n"
        "                      spinning one would show as CPU time)\n",
        static_cast<long long>(switches1 - switches0));
  }
  // Anything but zero here means that the thread had work to send and the window was not idle.
  std::printf("  commands sent       %10zu\n", commands1 - commands0);
  std::printf("  (the thread's CPU time since it started, start-up included: %.1f us)\n",
              static_cast<double>(cpu1) / 1000.0);
  return true;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  using namespace KELMASDK::bench;
  using KELMASDK::ReadForm;
  const double windowS = argc > 1 ? std::atof(argv[1]) : 3.0;
  // atof gives 0 for text that is no number, so this rejects such text as well as zero and
  // negative values; the negated comparison also catches NaN.
  if (!(windowS > 0.0)) {
    std::fprintf(stderr, "usage: cycle_rate [window seconds]\n");
    return 2;
  }
  std::printf(
      "Serial update cycles against the controller simulator (reply delay 0), %.1f s window "
      "each,\nwith the link reading byte at a time (bytes, the baseline) and chunked.\n",
      windowS);
  std::printf(
      "limit = 1 / (5 ms + wire bytes x 10 bits / 115200 baud); on wire = 1 / (measured "
      "period + wire time).\n");
  std::printf(
      "A pseudo-terminal does not pace bytes: 'on wire' projects the cycles onto a real "
      "line.\n\n");
  std::printf("%-7s %-5s %-8s %-7s %8s %5s %5s %7s %7s %6s %6s %8s %7s %9s\n", "model", "host",
              "speed", "read", "cycles/s", "exch", "bytes", "limit", "on wire", "wire/", "pause/",
              "cpu us", "calls", "writes/s");
  std::printf("%-7s %-5s %-8s %-7s %8s %5s %5s %7s %7s %6s %6s %8s %7s %9s\n", "", "", "", "", "",
              "/cycle", "/cyc", "/s", "est/s", "limit", "200", "/exch", "/exch", "");
  bool ok = true;
  // One case's row in the two closing tables, kept until the floor is known, because the second
  // table subtracts it.
  struct Goal {
    std::string name;
    double cpuRatio;
    double wireRatio;
    bool fixedSpeed;
    double exchanges;
    double bytesCycleUs;  // CPU per cycle, byte at a time and chunked
    double chunkedCycleUs;
  };
  std::vector<Goal> goals;
  for (const Model& model : kModels) {
    for (Pace pace : {Pace::EveryMillisecond, Pace::AsFastAsPossible}) {
      for (bool changingSpeed : {false, true}) {
        Rate bytes;
        Rate chunked;
        // Both forms run back to back for each case, so they meet similar machine load. If the
        // first fails, the second is skipped, since the ratios need both.
        const bool ran =
            RunRate(model, pace, changingSpeed, windowS, ReadForm::ByteAtATime, bytes) &&
            RunRate(model, pace, changingSpeed, windowS, ReadForm::Chunked, chunked);
        // One failed case makes the exit code 1, but the remaining cases still run.
        ok = ran && ok;
        if (!ran) {
          continue;
        }
        PrintRate(model, pace, changingSpeed, ReadForm::ByteAtATime, bytes);
        PrintRate(model, pace, changingSpeed, ReadForm::Chunked, chunked);
        // CPU per exchange times exchanges per cycle gives CPU per cycle: 30 us at 2 exchanges is
        // 60 us.
        goals.push_back(
            {std::string(model.name) + " " + (pace == Pace::EveryMillisecond ? "1ms" : "flat") +
                 " " + (changingSpeed ? "changing" : "fixed"),
             chunked.cpuUsPerExchange / bytes.cpuUsPerExchange, chunked.onWire / chunked.limit,
             !changingSpeed, chunked.exchanges, bytes.cpuUsPerExchange * bytes.exchanges,
             chunked.cpuUsPerExchange * chunked.exchanges});
      }
    }
  }
  // The form is a setting that outlasts a session, and a failed case can leave it at byte at a
  // time; the floor and idle runs below are to use chunked reading.
  SetSerialReadForm(ReadForm::Chunked);
  std::printf("\nChunked against byte at a time, same run:\n");
  std::printf("  %-24s %16s %16s\n", "case", "cpu/exch ratio", "on wire / limit");
  for (const Goal& goal : goals) {
    // The verdicts are printed only and do not change the exit code. Changing speed has no wire
    // goal, so its last column stays empty.
    std::printf("  %-24s %10.3f %-5s %10.3f %-5s\n", goal.name.c_str(), goal.cpuRatio,
                goal.cpuRatio <= 1.0 / 3.0 ? "ok" : "over", goal.wireRatio,
                !goal.fixedSpeed         ? ""
                : goal.wireRatio >= 0.97 ? "ok"
                                         : "under");
  }
  std::printf(
      "  goals: cpu/exch ratio at most 0.333 in every case; on wire / limit at least "
      "0.97 for fixed speed\n");
  Floor floor;
  if (RunFloor(windowS, floor)) {
    std::printf(
        "\nThe cycle without an exchange (HA model, fixed speed, 1ms host): %.1f cycles/s, "
        "%.1f us CPU per cycle.\nWhat the exchanges add to a cycle, per exchange "
        "((cpu per cycle - that) / exchanges), same run:\n",
        floor.cyclesPerSecond, floor.cpuUsPerCycle);
    std::printf("  %-24s %12s %12s %8s\n", "case", "bytes", "chunked", "ratio");
    for (const Goal& goal : goals) {
      // Taking off the floor leaves what the exchanges cost: a 60 us cycle over a 20 us floor with
      // 2 exchanges gives 20 us each. The ratio of these parts is therefore free of the pause and
      // packet costs that both forms share.
      const double bytesPart = (goal.bytesCycleUs - floor.cpuUsPerCycle) / goal.exchanges;
      const double chunkedPart = (goal.chunkedCycleUs - floor.cpuUsPerCycle) / goal.exchanges;
      std::printf("  %-24s %9.1f us %9.1f us %8.3f\n", goal.name.c_str(), bytesPart, chunkedPart,
                  chunkedPart / bytesPart);
    }
  } else {
    ok = false;
  }
  // RunIdle stands first so that it runs even after an earlier failure; the other order would skip
  // it. Its window is 3 s whatever the argument.
  ok = RunIdle(3.0) && ok;
  return ok ? 0 : 1;
}
