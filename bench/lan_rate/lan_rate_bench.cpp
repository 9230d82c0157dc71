// The LAN cycle against the simulated unit on loopback: the update thread's LAN step (one motion
// message, then the drain of the acknowledgements) followed by its 5 ms pause, in a loop, as the
// update loop runs it. Prints messages per second (the pause alone allows 200), the calling
// thread's CPU time per message, the acknowledgements counted, and where each message's time
// went: the LAN step (message and drain) and the pause (5 ms and the sleep's overshoot). Only
// loopback is sent to: the discovery pings loopback's broadcast address alone. Run it in a network
// namespace of its own (the protocol's ports are fixed):
//
//   tests/sandbox/sandbox-run.sh --net lan_rate [window seconds, default 3] [rounds, default 3]
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/packet_exchange.h"
#include "kelma.h"
#include "lan/lan_link.h"
#include "lan_sim.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "protocol/lan_texts.h"
#include "thread_clock.h"

namespace KELMASDK {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

std::vector<platform::Ipv4Interface> LoopbackOnly() {
  return std::vector<platform::Ipv4Interface>{{kLoopback, 0xFF000000}};
}

constexpr int64_t kPauseNs = 5'000'000;

bool Round(double windowS) {
  // On the protocol's port of every address, so that it hears the ping to loopback's broadcast
  // address.
  sim::LanUnit unit(sim::LanUnitOptions{});
  if (!unit.Start()) {
    std::fprintf(stderr, "UDP port %u is taken\n", unsigned{kLanUnitPort});
    return false;
  }
  LanLink link;
  // Under Wine the first ping of a fresh wineserver can go unanswered: the search is repeated.
  for (int attempt = 0; attempt < 3 && link.lanSocket.load() == 0; ++attempt) {
    LANStart(link, LoopbackOnly);
  }
  if (link.lanSocket.load() == 0) {
    std::fprintf(stderr, "the unit was not found:\n%s", Debug::GetBackLog());
    return false;
  }
  MotionModes modes;
  const int64_t end = platform::MonotonicNowNs() + static_cast<int64_t>(windowS * 1e9);
  const std::size_t acks0 = unit.AckCount();
  const int64_t cpu0 = kelma_bench::ThisThreadCpuNs();
  const int64_t t0 = platform::MonotonicNowNs();
  long messages = 0;
  int64_t stepNs = 0;
  int64_t pauseNs = 0;
  while (platform::MonotonicNowNs() < end && link.lanSocket.load() != 0) {
    _kelma_data_packet packet = InitialPacket();
    packet.axis1 = static_cast<float>(messages % 200) / 255.0F + 0.1F;
    const int64_t stepStart = platform::MonotonicNowNs();
    LANUpdate(link, packet, modes);
    const int64_t pauseStart = platform::MonotonicNowNs();
    ++messages;
    platform::SleepForNs(kPauseNs);
    stepNs += pauseStart - stepStart;
    pauseNs += platform::MonotonicNowNs() - pauseStart;
  }
  const int64_t cpu1 = kelma_bench::ThisThreadCpuNs();
  const double elapsed = static_cast<double>(platform::MonotonicNowNs() - t0) / 1e9;
  const bool open = link.lanSocket.load() != 0;
  LANStop(link);
  unit.Stop();
  const double perMessageUs = 1.0 / 1000.0 / static_cast<double>(messages);
  std::printf("  %10.1f %12.1f %10zu %12.1f %12.1f %s\n", static_cast<double>(messages) / elapsed,
              static_cast<double>(cpu1 - cpu0) * perMessageUs, unit.AckCount() - acks0,
              static_cast<double>(stepNs) * perMessageUs,
              static_cast<double>(pauseNs) * perMessageUs, open ? "" : "(LAN mode stopped)");
  std::fflush(stdout);
  return open;
}

}  // namespace
}  // namespace KELMASDK

int main(int argc, char** argv) {
  const double windowS = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (!(windowS > 0.0) || rounds < 1) {
    std::fprintf(stderr, "usage: lan_rate [window seconds] [rounds]\n");
    return 2;
  }
  if (!KELMASDK::platform::StartSockets()) {
    return 1;
  }
  KELMASDK::platform::UseTightTimersOnThisThread();
  std::printf("# messages/s  cpu us/msg       acks  step us/msg pause us/msg\n");
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    ok = KELMASDK::Round(windowS) && ok;
  }
  KELMASDK::platform::StopSockets();
  return ok ? 0 : 1;
}
