// The host watchdog against a controller stuck in a loop while a cycle reads its status: button
// reports for ever, or bytes trickling in with no line feed. The update thread on the real
// serial link, the controller simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "kelma.h"
#include "protocol/wire_format.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using sim::ControllerOptions;
using sim::ControllerSim;
using namespace test_support;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr int kHostTimeoutMs = 100;
constexpr auto kReplyTimeout = std::chrono::milliseconds(kReplyTimeoutMs);
// The origin command goes out, or the link counts as lost, within the host time-out, 20 ms and
// one reply time-out of the last Write; the sanitizers slow every step down.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kSlack = 80ms;
#else
constexpr auto kSlack = 20ms;
#endif
constexpr auto kParkOrLossBound = std::chrono::milliseconds(kHostTimeoutMs) + 20ms + kReplyTimeout;

const std::string kLastPosition = PositionCommand4(0.2F, 0.5F, 0.5F, 0.5F);
const std::string kParkSpeed = SpeedAccelCommand(0.4F, 0.1F);
constexpr const char* kOrigin = "pFF000080;";

// Axis processing off: axis1 goes to the wire as written, speed 0.8, acceleration 0.5.
_kelma_data_packet Packet(float axis1) {
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = axis1;
  packet.speedAxis123 = 0.8F;
  packet.accelAxis123 = 0.5F;
  return packet;
}

struct StuckCase {
  const char* name;
  // The command from which on the controller sends `bytes` every `every` and answers nothing.
  std::string after;
  std::string bytes;
  std::chrono::milliseconds every;
  bool reconnect;
};

std::ostream& operator<<(std::ostream& out, const StuckCase& c) { return out << c.name; }

const std::vector<StuckCase>& StuckCases() {
  static const std::vector<StuckCase> cases = {
      {"ButtonReportsForEverAfterTheLastPosition", kLastPosition, "KELMA-BUTTON\r\n", 1ms, false},
      {"BytesTricklingAfterTheLastPosition", kLastPosition, "x", 10ms, false},
      {"ButtonReportsForEverAfterTheParksSpeed", kParkSpeed, "KELMA-BUTTON\r\n", 1ms, false},
      {"ButtonReportsForEverWithReconnectionOn", kLastPosition, "KELMA-BUTTON\r\n", 1ms, true},
  };
  return cases;
}

class StuckControllerTest : public ::testing::TestWithParam<StuckCase> {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override {
    polling.store(false);
    if (poller.joinable()) {
      poller.join();
    }
    if (context) {
      Close(*context);
    }
    Debug::ClearBackLog();
  }

  void Start(ControllerOptions options) {
    controller = std::make_unique<ControllerSim>(std::move(options));
    Environment env;
    env.listSerialPorts = [this] { return std::vector<std::string>{controller->PortName()}; };
    env.portFileFolder = [this] { return folder.folder(); };
    env.listInterfaces = [] { return std::vector<platform::Ipv4Interface>{}; };
    env.reconnectIntervalNs = 50'000'000;
    context = std::make_unique<ClientContext>(std::move(env));
    SetAxisProcessingMode(*context, false);
    ASSERT_EQ(Open(*context), 0);
    ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
    ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  }

  // Watches IsParked and IsReady from a host thread of its own, as a game's would.
  void Poll() {
    poller = std::thread([this] {
      while (polling.load()) {
        if (IsParked(*context) && !parkedAt.load()) {
          parkedAt.store(true);
        }
        if (!IsReady(*context) && notReadyNs.load() == 0) {
          notReadyNs.store(Clock::now().time_since_epoch().count());
        }
        std::this_thread::yield();
      }
    });
  }

  std::size_t Count(const std::string& command) const {
    const Lines all = controller->Commands();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
  }

  PrivateFolder folder;
  std::unique_ptr<ControllerSim> controller;
  std::unique_ptr<ClientContext> context;
  std::thread poller;
  std::atomic<bool> polling{true};
  std::atomic<bool> parkedAt{false};
  std::atomic<Clock::rep> notReadyNs{0};
};

// The host writes once more and falls silent while the controller gets stuck. The stuck cycle
// stops counting as ready after one reply time-out; the origin command goes out or the link
// counts as lost within the bound; IsParked never tells of a park whose origin was not written.
TEST_P(StuckControllerTest, TheWatchdogStillGetsTheOriginOutOrTheLinkCountsAsLost) {
  const StuckCase& c = GetParam();
  ControllerOptions options;
  options.endless = {.after = {c.after}, .bytes = c.bytes, .every = c.every};
  ASSERT_NO_FATAL_FAILURE(Start(options));
  SetReconnect(*context, c.reconnect);
  ASSERT_EQ(SetHostTimeout(*context, kHostTimeoutMs), 0);
  Poll();
  const std::size_t discoveries = Count("d;");
  const _kelma_data_packet packet = Packet(0.2F);
  Write(*context, &packet);
  const Clock::time_point written = Clock::now();

  // The event: the origin command has arrived, or the link has been given up (state 4, which
  // the lost connection keeps while a reconnection looks for the controller).
  const auto parkedOrLost = [&] { return Count(kOrigin) > 0 || QueryState(*context) == ShutDown; };
  ASSERT_TRUE(WaitFor(parkedOrLost, 5s)) << "neither the origin command nor a lost link";
  const auto took = Clock::now() - written;
  EXPECT_LE(took, kParkOrLossBound + kSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

  ASSERT_TRUE(WaitFor([&] { return notReadyNs.load() != 0; }, 2s)) << "IsReady stayed true";
  const auto notReadyAfter = Clock::time_point(Clock::duration(notReadyNs.load())) - written;
  EXPECT_LE(notReadyAfter, kReplyTimeout + std::chrono::milliseconds(kHostTimeoutMs) + kSlack);
  if (c.reconnect) {
    // The reconnection runs as usual: it looks for the controller again.
    EXPECT_TRUE(WaitFor([&] { return Count("d;") > discoveries; }, 5s));
  }
  polling.store(false);
  poller.join();
  if (parkedAt.load()) {
    EXPECT_TRUE(controller->WaitForCommand(kOrigin, 1s)) << "parked without the origin command";
  }
}

INSTANTIATE_TEST_SUITE_P(Controllers, StuckControllerTest, ::testing::ValuesIn(StuckCases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace KELMASDK
