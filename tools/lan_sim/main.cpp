// kelma-lan-sim: plays a LAN platform unit on UDP and prints every motion message it receives.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "lan_sim.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: kelma-lan-sim [--address A.B.C.D] [--port N] [--marker TEXT]\n"
               "                     [--ack-every N] [--reply-from-other-port] [--seconds N]\n"
               "Answers KELMA-PING with the marker (default KELMA4DOF-SN0001), acknowledges\n"
               "every N-th message (default 1; 0 never) and prints each message on a line.\n"
               "Runs until interrupted, or for the given number of seconds.\n");
}

bool ParseAddress(const char* text, uint32_t& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char rest = 0;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 || b > 255 ||
      c > 255 || d > 255) {
    return false;
  }
  address = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  KELMASDK::sim::LanUnitOptions options;
  long seconds = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--address" && hasValue) {
      if (!ParseAddress(argv[++i], options.listen.address)) {
        Usage();
        return 2;
      }
    } else if (arg == "--port" && hasValue) {
      options.listen.port = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--marker" && hasValue) {
      options.marker = argv[++i];
    } else if (arg == "--ack-every" && hasValue) {
      options.ackEvery = std::atoi(argv[++i]);
    } else if (arg == "--reply-from-other-port") {
      options.replyFromOtherPort = true;
    } else if (arg == "--seconds" && hasValue) {
      seconds = std::strtol(argv[++i], nullptr, 10);
    } else {
      Usage();
      return 2;
    }
  }
  options.onMessage = [](const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  };
  KELMASDK::sim::LanUnit unit(options);
  if (!unit.Start()) {
    std::fprintf(stderr, "kelma-lan-sim: cannot bind UDP port %u\n",
                 static_cast<unsigned>(options.listen.port));
    return 1;
  }
  const auto reply = unit.ReplyEndpoint();
  std::fprintf(stderr, "kelma-lan-sim: listening, answering from port %u\n",
               static_cast<unsigned>(reply.port));
  if (seconds < 0) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}
