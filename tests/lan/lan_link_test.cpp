/*
 * Drives LANStart, LANUpdate and LANStop over real loopback UDP against a simulated unit, while a
 * second socket, the stranger, can add datagrams the library must sort out. LANStart blocks until
 * a marker is heard or its three attempts are over; after that one LANUpdate call is one motion
 * cycle, and the tests call it themselves instead of running the update thread. Results are read
 * from the link's fields, from what the unit recorded and from the backlog, which lives outside
 * the fixture and is therefore cleared around each test. The unit has a fixed port, so two of
 * these tests cannot run at the same time on one machine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/packet_exchange.h"
#include "lan_sim.h"
#include "lan_test_support.h"
#include "platform/clock.h"

namespace KELMASDK {
namespace {

using namespace lantest;

// Both lines end in a newline because the tests compare them with the whole backlog text, so that
// an extra or missing line fails too.
const std::string kStarted = "LAN mode has been started.\n";
const std::string kStopped = "LAN mode has been stopped.\n";
constexpr int64_t kMs = 1'000'000;

// Holds one link and at most one simulated unit. A link is open while lanSocket is not 0; the
// tests use that as the sign of LAN mode.
class LanLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override {
    // This also runs after a failed assertion and after tests whose link has already closed, so
    // LANStop is called here on closed links as well as open ones.
    LANStop(link);
    // Null in a test that never starts a unit, such as the flood during discovery.
    if (unit) {
      unit->Stop();
    }
    Debug::ClearBackLog();
  }

  // Starts the simulated unit on 33551 of every local address.
  void StartUnit(sim::LanUnitOptions options) {
    // The options are fixed at construction, so a test must finish setting them before this call.
    unit = std::make_unique<sim::LanUnit>(std::move(options));
    // A fatal assertion leaves only this helper, not the test that called it. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that they stop too.
    ASSERT_TRUE(unit->Start()) << "UDP port 33551 is taken";
  }

  // Starts the unit and runs the discovery, which must find it.
  void Discover(sim::LanUnitOptions options, int32_t model) {
    ASSERT_NO_FATAL_FAILURE(StartUnit(std::move(options)));
    LANStart(link, LoopbackInterfaces);
    ASSERT_EQ(link.lanModel, model);
    ASSERT_NE(link.lanSocket.load(), 0U);
    // Drops the start line and the logged marker, so that a test which continues from here sees
    // only what its motion cycles log.
    Debug::ClearBackLog();
  }

  // Waits until a datagram is queued for the library, without taking it; for a stranger's
  // datagrams, which no cycle can take before they are sent.
  bool ReplyQueued() const { return platform::WaitReadable(link.lanSocket.load(), 5000); }

  LanLink link;
  // Passed to every LANUpdate. Tests that set axis targets turn axisProcessing off first.
  MotionModes modes;
  // Created by StartUnit, since each test needs its own options.
  std::unique_ptr<sim::LanUnit> unit;
};

// Takes a std::string, not a C string, so that an answer with a zero byte inside keeps its full
// length.
sim::LanUnitOptions Answering(std::string marker) {
  sim::LanUnitOptions options;
  options.marker = std::move(marker);
  return options;
}

// ---- Discovery ----

struct FoundCase {
  const char* name;
  // May hold a zero byte, so its length is given explicitly in such a case: "BRUMLEX-1", the zero
  // and "junk" make 9 + 1 + 4 = 14 bytes.
  std::string answer;
  int32_t model;
  // The answer up to its first zero byte, which is as far as the library reads it.
  std::string logged;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure,
// instead of the raw bytes of the struct.
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class LanDiscoveryFinds : public LanLinkTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(LanDiscoveryFinds, TheUnitOfTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartUnit(Answering(GetParam().answer)));
  LANStart(link, LoopbackInterfaces);
  EXPECT_EQ(link.lanModel, GetParam().model);
  EXPECT_NE(link.lanSocket.load(), 0U);
  // The full acknowledgement allowance. Each motion cycle without an acknowledgement uses up one.
  EXPECT_EQ(link.ackCountdown, 10);
  // The peer is the sender of the answer, here the unit's own port; later messages go to this
  // address.
  EXPECT_EQ(link.lanPeerAddress, (platform::Ipv4Endpoint{kLoopback, kUnitPort}));
  EXPECT_EQ(link.lanLocalAddress, (platform::Ipv4Endpoint{0, kLibraryPort}));
  // The first answer with a marker ends the discovery, so no second attempt is made.
  EXPECT_EQ(unit->PingCount(), 1U);
  EXPECT_EQ(BacklogText(), kStarted + GetParam().logged + "\n");
}

// The markers are tested in a fixed order, not by their position: "KELMA6DOF-KELMA4DOF-X" gives
// model 1 although the six-axis marker comes first. The last case is the longest accepted answer,
// 10 + 54 = 64 bytes.
INSTANTIATE_TEST_SUITE_P(
    Answers, LanDiscoveryFinds,
    ::testing::Values(FoundCase{.name = "FourAxis",
                                .answer = "KELMA4DOF-SN0001",
                                .model = 1,
                                .logged = "KELMA4DOF-SN0001"},
                      FoundCase{.name = "SixAxis",
                                .answer = "KELMA6DOF-SN0002",
                                .model = 2,
                                .logged = "KELMA6DOF-SN0002"},
                      FoundCase{.name = "Brumlex",
                                .answer = "BRUMLEX-0003",
                                .model = 3,
                                .logged = "BRUMLEX-0003"},
                      FoundCase{.name = "BothMarkersGiveFourAxis",
                                .answer = "KELMA6DOF-KELMA4DOF-X",
                                .model = 1,
                                .logged = "KELMA6DOF-KELMA4DOF-X"},
                      FoundCase{.name = "MarkerAfterOtherText",
                                .answer = "unit BRUMLEX-7",
                                .model = 3,
                                .logged = "unit BRUMLEX-7"},
                      FoundCase{.name = "TextEndsAtAZeroByte",
                                .answer = std::string("BRUMLEX-1\0junk", 14),
                                .model = 3,
                                .logged = "BRUMLEX-1"},
                      FoundCase{.name = "SixtyFourBytes",
                                .answer = "KELMA6DOF-" + std::string(54, 'x'),
                                .model = 2,
                                .logged = "KELMA6DOF-" + std::string(54, 'x')}),
    [](const ::testing::TestParamInfo<FoundCase>& c) { return std::string(c.param.name); });

struct NotFoundCase {
  const char* name;
  std::string answer;
  // Attempts made before giving up. Three means that the answer did not end the discovery early.
  std::size_t pings;
};

void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name; }

class LanDiscoveryFindsNone : public LanLinkTest,
                              public ::testing::WithParamInterface<NotFoundCase> {};

// A failed discovery must leave the link as if it had never been opened: model 0, socket 0, and a
// stop line directly after the start line.
TEST_P(LanDiscoveryFindsNone, AndClosesTheLink) {
  ASSERT_NO_FATAL_FAILURE(StartUnit(Answering(GetParam().answer)));
  LANStart(link, LoopbackInterfaces);
  EXPECT_EQ(link.lanModel, 0);
  EXPECT_EQ(link.lanSocket.load(), 0U);
  EXPECT_EQ(unit->PingCount(), GetParam().pings);
  EXPECT_EQ(BacklogText(), kStarted + kStopped);
}

// Lengths matter here: "X", a zero byte and the 10-byte marker make 12 bytes, and 10 + 55 = 65 is
// one byte more than the longest accepted answer. Each case takes about three seconds, because all
// three attempts run out.
INSTANTIATE_TEST_SUITE_P(
    Answers, LanDiscoveryFindsNone,
    ::testing::Values(
        // A datagram without a marker is ignored: each attempt listens out its second, then
        // pings again.
        NotFoundCase{.name = "NoMarker", .answer = "HELLO", .pings = 3},
        NotFoundCase{.name = "MarkerBehindAZeroByte",
                     .answer = std::string("X\0KELMA4DOF-", 12),
                     .pings = 3},
        // Longer than 64 bytes: a failed receive, ignored too.
        NotFoundCase{
            .name = "SixtyFiveBytes", .answer = "KELMA4DOF-" + std::string(55, 'x'), .pings = 3}),
    [](const ::testing::TestParamInfo<NotFoundCase>& c) { return std::string(c.param.name); });

TEST_F(LanLinkTest, NoAnswerMeansThreePingsASecondApart) {
  ASSERT_NO_FATAL_FAILURE(StartUnit(Answering("")));
  const int64_t start = platform::MonotonicNowNs();
  LANStart(link, LoopbackInterfaces);
  const int64_t elapsed = platform::MonotonicNowNs() - start;
  EXPECT_EQ(link.lanSocket.load(), 0U);
  EXPECT_EQ(BacklogText(), kStarted + kStopped);
  // Three listens of one second, the last one included; the two gaps between pings alone would
  // give only 2 s. The limits are 100 ms short of the nominal times to allow for timer tolerance.
  EXPECT_GE(elapsed, 2900 * kMs);
  const std::vector<int64_t> pings = unit->PingTimesNs();
  ASSERT_EQ(pings.size(), 3U);
  EXPECT_GE(pings[1] - pings[0], 900 * kMs);
  EXPECT_GE(pings[2] - pings[1], 900 * kMs);
}

TEST_F(LanLinkTest, DatagramsWithoutAMarkerAreIgnoredAndALaterAnswerOfTheSameAttemptCounts) {
  ASSERT_NO_FATAL_FAILURE(StartUnit(Answering("")));
  Stranger stranger;
  // LANStart blocks while it listens, so it needs its own thread for the test to send during the
  // attempt. The link must not be read before the join.
  std::thread discovery([&] { LANStart(link, LoopbackInterfaces); });
  // The first ping proves that the library's socket is open; a datagram sent earlier could be
  // lost.
  ASSERT_TRUE(unit->WaitForPings(1));
  // Queued in this order on the library's socket.
  stranger.Send("");
  stranger.Send("HELLO");
  // Over the 64-byte limit, so the receive fails; the failure must not end the attempt.
  stranger.Send(std::string(200, 'x'));
  // One zero byte and then the six-axis marker. Reading past the zero would give model 2 instead
  // of the 1 expected below.
  stranger.Send(std::string("\0KELMA6DOF-", 11));
  stranger.Send("KELMA4DOF-NOT-THE-UNIT");
  discovery.join();
  EXPECT_EQ(link.lanModel, 1);
  // During discovery any sender counts: the peer becomes whoever sent the marker, even if it is
  // not the unit that was pinged.
  EXPECT_EQ(link.lanPeerAddress, stranger.Endpoint());
  // Still one ping, so the junk neither ended the attempt nor caused a new one.
  EXPECT_EQ(unit->PingCount(), 1U);
  EXPECT_EQ(BacklogText(), kStarted + "KELMA4DOF-NOT-THE-UNIT\n");
}

// Sends empty, over-long, zero-filled and "ACK" datagrams to the library's port until stopped.
class Flood {
 public:
  // The thread starts as soon as the object is built, and from then on sends as fast as it can,
  // with no fixed rate.
  Flood()
      : thread_([this] {
          const std::string datagrams[] = {"", std::string(2000, 'x'), std::string(64, '\0'),
                                           std::string("ACK\0", 4) + std::string(100, 'y'), "ACK"};
          for (std::size_t i = 0; !stop_.load(); ++i) {
            stranger_.Send(datagrams[i % std::size(datagrams)]);
            // Gives up the processor after every 64th datagram, so that the library's thread also
            // gets to run on a machine with few cores.
            if (i % 64 == 63) {
              std::this_thread::yield();
            }
          }
        }) {}
  ~Flood() {
    // The flag must be set before the join, or the join would wait for a loop that has no other
    // end.
    stop_.store(true);
    thread_.join();
  }
  // The thread holds a pointer to this object, so the object can be neither copied nor moved.
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

 private:
  Stranger stranger_;
  std::atomic<bool> stop_{false};
  // Declared last: members are initialized in order of declaration, and the thread uses the socket
  // and the flag from its first step.
  std::thread thread_;
};

// Datagrams a second of the floods below: 5,000 natively. Under Wine every socket call of the
// library is a round trip to the wineserver, so that a loaded machine cannot drain 5,000 a second
// there; the Windows build's runs under Wine use 1,000.
#ifdef _WIN32
constexpr std::size_t kFloodBurst = 1;
#else
constexpr std::size_t kFloodBurst = 5;
#endif
// One burst a millisecond makes 1,000 bursts a second: 5,000 datagrams with bursts of 5, or 1,000
// with bursts of 1.
constexpr std::size_t kFloodPerSecond = 1000 * kFloodBurst;

// Sends junk to the library's port at a fixed rate, in bursts every millisecond, until stopped
// or for 15 s at most.
class PacedFlood {
 public:
  PacedFlood()
      : thread_([this] {
          const std::string datagrams[] = {
              "",      std::string(2000, 'x'),         std::string(64, '\0'), "ACK",
              "HELLO", std::string("\0KELMA4DOF-", 11)};
          int64_t next = platform::MonotonicNowNs();
          // The index counts datagrams, not bursts. At 5,000 a second the cap is 75,000 datagrams,
          // or 15,000 bursts one millisecond apart.
          for (std::size_t i = 0; !stop_.load() && i < 15 * kFloodPerSecond; i += kFloodBurst) {
            for (std::size_t k = i; k < i + kFloodBurst; ++k) {
              stranger_.Send(datagrams[k % std::size(datagrams)]);
            }
            // Stored after the burst, so Sent() never counts a datagram that has not yet been
            // passed to the socket.
            sent_.store(i + kFloodBurst);
            // The deadline moves on from the last deadline, not from the present time. A burst
            // that runs late is followed by others without a sleep until the average rate is
            // restored.
            next += kMs;
            platform::SleepUntilNs(next);
          }
        }) {}
  ~PacedFlood() {
    stop_.store(true);
    thread_.join();
  }
  PacedFlood(const PacedFlood&) = delete;
  PacedFlood& operator=(const PacedFlood&) = delete;

  std::size_t Sent() const { return sent_.load(); }
  // Lets a test begin only once the flood is really running. Gives up after 5 s and returns false.
  bool WaitUntilSent(std::size_t count) const {
    const int64_t limit = platform::MonotonicNowNs() + 5000 * kMs;
    while (sent_.load() < count && platform::MonotonicNowNs() < limit) {
      std::this_thread::yield();
    }
    return sent_.load() >= count;
  }

 private:
  Stranger stranger_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  // Last for the same reason as in Flood: the thread uses the members above it at once.
  std::thread thread_;
};

TEST_F(LanLinkTest, AFloodDuringDiscoveryFindsNoUnit) {
  {
    // No unit is started and no datagram of the flood holds a marker, so LANStart has to give up
    // by time even though its queue may never be empty. The inner block ends the flood before the
    // checks.
    Flood flood;
    LANStart(link, LoopbackInterfaces);
  }
  EXPECT_EQ(link.lanModel, 0);
  EXPECT_EQ(link.lanSocket.load(), 0U);
  EXPECT_EQ(BacklogText(), kStarted + kStopped);
}

TEST_F(LanLinkTest, TheUnitIsFoundInEveryTrialWhileAStrangerSendsJunk) {
  // The answer comes 2 ms after the ping, so that the junk of those 2 ms is read first.
  sim::LanUnitOptions options = Answering("KELMA6DOF-SN0042");
  options.answerDelayNs = 2 * kMs;
  ASSERT_NO_FATAL_FAILURE(StartUnit(std::move(options)));
  PacedFlood flood;
  ASSERT_TRUE(flood.WaitUntilSent(100));
  int found = 0;
  // Each trial opens and closes the link anew. A trial counts only if the model and the address
  // are both the unit's, so taking the stranger for the unit would fail it.
  for (int trial = 0; trial < 20; ++trial) {
    LANStart(link, LoopbackInterfaces);
    if (link.lanModel == 2 && link.lanPeerAddress == platform::Ipv4Endpoint{kLoopback, kUnitPort}) {
      ++found;
    }
    LANStop(link);
  }
  EXPECT_EQ(found, 20);
  std::printf("found in %d of 20 discovery trials while a stranger sent %zu datagrams\n", found,
              flood.Sent());
  // One ping for each trial: an answer lost in the junk would show here as a second attempt, even
  // if that attempt then succeeded.
  EXPECT_EQ(unit->PingCount(), 20U);
}

// ---- Motion messages ----

TEST_F(LanLinkTest, FourAxisUnitGetsTheFullMessage) {
  ASSERT_NO_FATAL_FAILURE(Discover(Answering("KELMA4DOF-SN0001"), 1));
  _kelma_data_packet packet = InitialPacket();
  LANUpdate(link, packet, modes);
  ASSERT_TRUE(unit->WaitForMessages(1));
  EXPECT_EQ(unit->Messages()[0], kInitialFullMessage);
  EXPECT_EQ(BacklogText(), "");
}

TEST_F(LanLinkTest, SixAxisUnitGetsTiltInputsAndTheHostsTargets) {
  ASSERT_NO_FATAL_FAILURE(Discover(Answering("KELMA6DOF-SN0002"), 2));
  // In this mode the host's axis targets go into the message, which is what the first check below
  // looks at.
  modes.axisProcessing = false;
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = 0.0F;
  packet.axis2 = 0.25F;
  packet.sway = 1.0F;
  LANUpdate(link, packet, modes);
  ASSERT_TRUE(unit->WaitForMessages(1));
  const std::string text = unit->Messages()[0];
  // The target of 0 is raised to the float nearest 0.01, written with all its digits, while 0.25
  // passes unchanged. The sway of 1 appears twice, as itself and as a roll input of -1.
  EXPECT_NE(text.find("\"axis1\":0.0099999997764825821,\"axis2\":0.25,"), std::string::npos);
  EXPECT_NE(text.find("\"axisProcesser\":false,"), std::string::npos);
  EXPECT_NE(text.find("\"roll\":-1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"sway\":1,"), std::string::npos) << text;
}

TEST_F(LanLinkTest, BrumlexUnitGetsTheShortMessageNoEarlierThan20ms) {
  ASSERT_NO_FATAL_FAILURE(Discover(Answering("BRUMLEX-0003"), 3));
  _kelma_data_packet packet = InitialPacket();
  const int64_t start = platform::MonotonicNowNs();
  LANUpdate(link, packet, modes);
  // LANUpdate itself does the waiting. The arrival time checked below shows that the wait comes
  // before the send, not after it.
  EXPECT_GE(platform::MonotonicNowNs() - start, 20 * kMs);
  ASSERT_TRUE(unit->WaitForMessages(1));
  EXPECT_EQ(unit->Messages()[0], kInitialShortMessage);
  EXPECT_GE(unit->MessageTimesNs()[0] - start, 20 * kMs);
}

TEST_F(LanLinkTest, MessagesGoToThePortTheAnswerCameFrom) {
  sim::LanUnitOptions options = Answering("KELMA4DOF-SN0001");
  options.replyFromOtherPort = true;
  ASSERT_NO_FATAL_FAILURE(Discover(options, 1));
  EXPECT_EQ(link.lanPeerAddress.address, kLoopback);
  EXPECT_EQ(link.lanPeerAddress.port, unit->ReplyEndpoint().port);
  EXPECT_NE(link.lanPeerAddress.port, kUnitPort);
  // Fifteen cycles are more than the eleven after which a link without acknowledgements stops.
  // Staying open therefore proves that those from the other port are read.
  for (int i = 1; i <= 15; ++i) {
    _kelma_data_packet packet = InitialPacket();
    LANUpdate(link, packet, modes);
    ASSERT_TRUE(unit->WaitForMessages(static_cast<std::size_t>(i)));
    ASSERT_TRUE(unit->WaitForAcks(static_cast<std::size_t>(i)));
  }
  EXPECT_NE(link.lanSocket.load(), 0U);
  // The last acknowledgement is read in the last cycle or waits for the next one.
  EXPECT_GE(link.ackCountdown, 8);
}

TEST_F(LanLinkTest, ANonFiniteValueIsNotSent) {
  ASSERT_NO_FATAL_FAILURE(Discover(Answering("KELMA4DOF-SN0001"), 1));
  _kelma_data_packet bad = InitialPacket();
  bad.rotationMR = std::numeric_limits<float>::quiet_NaN();
  LANUpdate(link, bad, modes);
  EXPECT_EQ(BacklogText(), "Overflow occurred in the data of the KELMA.\n");
  // The refused packet does not use up any of the acknowledgement allowance, as no message went
  // out that the unit could answer.
  EXPECT_EQ(link.ackCountdown, 10);
  _kelma_data_packet good = InitialPacket();
  LANUpdate(link, good, modes);
  ASSERT_TRUE(unit->WaitForMessages(1));
  // The first message to arrive is that of the good packet, so the bad one sent nothing and left
  // nothing behind in the link.
  EXPECT_EQ(unit->Messages()[0], kInitialFullMessage);
}

struct InfiniteCase {
  const char* name;
  const char* marker;
  int32_t model;
  // A pointer to member, so that one test body can spoil a different field in each case.
  float _kelma_data_packet::*field;
  float value;
  bool axisProcessing = true;
  // The message of the good packet, where the test states it.
  const char* sentinelMessage = nullptr;
};

void PrintTo(const InfiniteCase& c, std::ostream* os) { *os << c.name; }

class LanInfinity : public LanLinkTest, public ::testing::WithParamInterface<InfiniteCase> {};

// An infinity is not clamped into an end stop: the packet is refused like one with a NaN. The
// next, good packet is the first and only message the unit receives.
TEST_P(LanInfinity, MovesNothing) {
  const InfiniteCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Discover(Answering(c.marker), c.model));
  modes.axisProcessing = c.axisProcessing;
  _kelma_data_packet bad = InitialPacket();
  bad.*c.field = c.value;
  LANUpdate(link, bad, modes);
  EXPECT_EQ(BacklogText(), "Overflow occurred in the data of the KELMA.\n");
  EXPECT_EQ(link.ackCountdown, 10);
  _kelma_data_packet sentinel = InitialPacket();
  LANUpdate(link, sentinel, modes);
  ASSERT_TRUE(unit->WaitForMessages(1));
  const std::vector<std::string> messages = unit->Messages();
  // Exactly one message, and it comes after the good packet; a second one would mean that the bad
  // packet had been sent too.
  ASSERT_EQ(messages.size(), 1U);
  // Null in the cases that do not state a text; for those only the number of messages is checked.
  if (c.sentinelMessage != nullptr) {
    EXPECT_EQ(messages[0], c.sentinelMessage);
  }
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
using P = _kelma_data_packet;

// Covers both signs, all three models, and pose, axis, speed and acceleration fields. The axis
// target cases turn axisProcessing off, the mode in which the host's targets are sent.
INSTANTIATE_TEST_SUITE_P(Groups, LanInfinity,
                         ::testing::Values(InfiniteCase{.name = "four_pitch_inf",
                                                        .marker = "KELMA4DOF-SN0001",
                                                        .model = 1,
                                                        .field = &P::pitch,
                                                        .value = kInfinity,
                                                        .sentinelMessage = kInitialFullMessage},
                                           InfiniteCase{.name = "four_roll_minus_inf",
                                                        .marker = "KELMA4DOF-SN0001",
                                                        .model = 1,
                                                        .field = &P::roll,
                                                        .value = -kInfinity,
                                                        .sentinelMessage = kInitialFullMessage},
                                           InfiniteCase{.name = "six_axis1_inf",
                                                        .marker = "KELMA6DOF-SN0002",
                                                        .model = 2,
                                                        .field = &P::axis1,
                                                        .value = kInfinity,
                                                        .axisProcessing = false},
                                           InfiniteCase{.name = "four_axis4_minus_inf",
                                                        .marker = "KELMA4DOF-SN0001",
                                                        .model = 1,
                                                        .field = &P::axis4,
                                                        .value = -kInfinity,
                                                        .axisProcessing = false},
                                           InfiniteCase{.name = "four_speed_inf",
                                                        .marker = "KELMA4DOF-SN0001",
                                                        .model = 1,
                                                        .field = &P::speedAxis123,
                                                        .value = kInfinity,
                                                        .sentinelMessage = kInitialFullMessage},
                                           InfiniteCase{.name = "six_accel_axis4_minus_inf",
                                                        .marker = "KELMA6DOF-SN0002",
                                                        .model = 2,
                                                        .field = &P::accelAxis4,
                                                        .value = -kInfinity},
                                           InfiniteCase{.name = "brumlex_surge_minus_inf",
                                                        .marker = "BRUMLEX-0003",
                                                        .model = 3,
                                                        .field = &P::surge,
                                                        .value = -kInfinity,
                                                        .sentinelMessage = kInitialShortMessage},
                                           InfiniteCase{.name = "brumlex_speed_inf",
                                                        .marker = "BRUMLEX-0003",
                                                        .model = 3,
                                                        .field = &P::speedAxis123,
                                                        .value = kInfinity,
                                                        .sentinelMessage = kInitialShortMessage}),
                         [](const ::testing::TestParamInfo<InfiniteCase>& c) {
                           return std::string(c.param.name);
                         });

struct AckCase {
  const char* name;
  // The unit acknowledges each message whose number is a multiple of this; 0 means that it sends
  // none.
  int ackEvery;
  std::string ackText;
  // The message after which LAN mode stops; 0: still active after 30 messages. A quick
  // acknowledgement is read in the cycle of its own message, a slow one in the next: every
  // ninth keeps LAN mode alive either way, every twelfth comes too late either way.
  int stopsAfter;
};

void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class LanAcknowledgements : public LanLinkTest, public ::testing::WithParamInterface<AckCase> {};

TEST_P(LanAcknowledgements, KeepOrEndLanMode) {
  sim::LanUnitOptions options = Answering("KELMA4DOF-SN0001");
  options.ackEvery = GetParam().ackEvery;
  options.ackText = GetParam().ackText;
  ASSERT_NO_FATAL_FAILURE(Discover(options, 1));
  int stoppedAt = 0;
  for (int i = 1; i <= 30 && stoppedAt == 0; ++i) {
    _kelma_data_packet packet = InitialPacket();
    LANUpdate(link, packet, modes);
    // Holds in the stopping cycle too: the eleventh message still goes out before the link closes.
    ASSERT_TRUE(unit->WaitForMessages(static_cast<std::size_t>(i)));
    if (link.lanSocket.load() == 0) {
      stoppedAt = i;
    } else if (GetParam().ackEvery > 0 && i % GetParam().ackEvery == 0) {
      // The acknowledgement is read by this cycle, if it came that fast, or else by the next.
      ASSERT_TRUE(unit->WaitForAcks(static_cast<std::size_t>(i / GetParam().ackEvery)));
    }
  }
  EXPECT_EQ(stoppedAt, GetParam().stopsAfter);
  if (stoppedAt == 0) {
    EXPECT_EQ(BacklogText(), "");
    return;
  }
  // The countdown starts at 10 and loses one in each of the 11 cycles: 10 - 11 = -1. LAN mode ends
  // when it drops below zero, not at zero.
  EXPECT_EQ(link.ackCountdown, -1);
  EXPECT_EQ(BacklogText(), kStopped);
  // Once stopped, packets are still taken but nothing is sent or logged.
  _kelma_data_packet packet = InitialPacket();
  LANUpdate(link, packet, modes);
  // A stranger's datagram, sent once the cycle has returned, marks its end: it must be the next
  // one the unit receives.
  const Stranger stranger;
  stranger.Send("sentinel", kUnitPort);
  ASSERT_TRUE(unit->WaitForMessages(static_cast<std::size_t>(stoppedAt) + 1));
  const std::vector<std::string> messages = unit->Messages();
  // One more than the messages before the stop, 12 when it stopped at 11. A message from the extra
  // LANUpdate would have arrived before the sentinel and raised the count.
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(stoppedAt) + 1);
  EXPECT_EQ(messages.back(), "sentinel");
  EXPECT_EQ(BacklogText(), kStopped);
}

// Every ninth is read in cycle 9 or 10, before the countdown runs out in cycle 11; every twelfth
// would need a message 12, which is never sent. "ACK" may stand anywhere in the text, but its case
// matters, it must come before any zero byte, and 3 + 62 = 65 bytes is too long.
INSTANTIATE_TEST_SUITE_P(
    Units, LanAcknowledgements,
    ::testing::Values(
        AckCase{.name = "EveryMessage", .ackEvery = 1, .ackText = "ACK", .stopsAfter = 0},
        AckCase{.name = "EveryNinth", .ackEvery = 9, .ackText = "ACK", .stopsAfter = 0},
        AckCase{.name = "AckInsideText", .ackEvery = 1, .ackText = "xxACKxx", .stopsAfter = 0},
        AckCase{.name = "Never", .ackEvery = 0, .ackText = "ACK", .stopsAfter = 11},
        AckCase{.name = "EveryTwelfth", .ackEvery = 12, .ackText = "ACK", .stopsAfter = 11},
        AckCase{.name = "LowerCase", .ackEvery = 1, .ackText = "ack", .stopsAfter = 11},
        AckCase{.name = "AckBehindAZeroByte",
                .ackEvery = 1,
                .ackText = std::string("\0ACK", 4),
                .stopsAfter = 11},
        AckCase{.name = "LongerThan64Bytes",
                .ackEvery = 1,
                .ackText = "ACK" + std::string(62, 'z'),
                .stopsAfter = 11}),
    [](const ::testing::TestParamInfo<AckCase>& c) { return std::string(c.param.name); });

// Unlike discovery, motion accepts acknowledgements only from the peer's exact address and port.
TEST_F(LanLinkTest, AStrangersAckDoesNotCount) {
  sim::LanUnitOptions options = Answering("KELMA4DOF-SN0001");
  options.ackEvery = 0;
  ASSERT_NO_FATAL_FAILURE(Discover(options, 1));
  // Same address as the unit, another port.
  Stranger stranger;
  int stoppedAt = 0;
  for (int i = 1; i <= 20 && stoppedAt == 0; ++i) {
    stranger.Send("ACK");
    // The stranger's "ACK" is surely waiting when the cycle reads its socket, so the stop at 11
    // means that it was read and rejected, not that it came too late.
    ASSERT_TRUE(ReplyQueued());
    _kelma_data_packet packet = InitialPacket();
    LANUpdate(link, packet, modes);
    if (link.lanSocket.load() == 0) {
      stoppedAt = i;
    }
  }
  EXPECT_EQ(stoppedAt, 11);
  EXPECT_EQ(BacklogText(), kStopped);
}

TEST_F(LanLinkTest, AFloodDuringMotionDoesNoHarm) {
  ASSERT_NO_FATAL_FAILURE(Discover(Answering("KELMA4DOF-SN0001"), 1));
  {
    Flood flood;
    // The cycles run without a pause and the flood without a limit, so LAN mode may end here or
    // survive; the test accepts both and checks only that the state is consistent.
    for (int i = 0; i < 200 && link.lanSocket.load() != 0; ++i) {
      _kelma_data_packet packet = InitialPacket();
      LANUpdate(link, packet, modes);
    }
  }
  // Whatever got through is a complete message; the flood may have crowded out the acks.
  for (const std::string& text : unit->Messages()) {
    EXPECT_EQ(text, kInitialFullMessage);
  }
  // The socket is closed exactly when the countdown is negative; a mismatch would be a link that
  // is half stopped.
  EXPECT_EQ(link.lanSocket.load() == 0, link.ackCountdown < 0);
}

// Ten seconds of motion messages at the update thread's pace (a cycle every 5 ms) under a flood
// of 5,000 datagrams a second from a stranger: every cycle drains what waits, so the unit's
// acknowledgements are always seen. Each cycle follows the unit's acknowledgement of the last
// message, so that a unit held back by a loaded machine does not count as crowded out.
TEST_F(LanLinkTest, AUnitThatAcknowledgesStaysInLanModeUnderAFlood) {
  ASSERT_NO_FATAL_FAILURE(Discover(Answering("KELMA4DOF-SN0001"), 1));
  // Declared outside the block because they are checked after the flood has ended.
  std::size_t cycles = 0;
  std::size_t flooded = 0;
  {
    PacedFlood flood;
    ASSERT_TRUE(flood.WaitUntilSent(100));
    // Ten seconds, well inside the flood's own limit of 15, so the junk lasts for the whole run.
    const int64_t end = platform::MonotonicNowNs() + 10'000 * kMs;
    int64_t next = platform::MonotonicNowNs();
    while (platform::MonotonicNowNs() < end && link.lanSocket.load() != 0) {
      _kelma_data_packet packet = InitialPacket();
      LANUpdate(link, packet, modes);
      ++cycles;
      // One acknowledgement for each cycle so far. It is then waiting on the library's socket
      // among the junk, and the next cycle has to find it there.
      ASSERT_TRUE(unit->WaitForAcks(cycles)) << "cycle " << cycles;
      next += 5 * kMs;
      platform::SleepUntilNs(next);
    }
    flooded = flood.Sent();
  }
  EXPECT_NE(link.lanSocket.load(), 0U) << "stopped after " << cycles << " cycles";
  EXPECT_EQ(BacklogText(), "");
  // Out of a nominal ten seconds' worth: with 5,000 a second, more than 40,000 of 50,000. It
  // guards against passing because the flood was too thin.
  EXPECT_GT(flooded, 8 * kFloodPerSecond);
  // Half of the 2,000 cycles that fit into ten seconds at 5 ms each, which leaves room for a slow
  // machine.
  EXPECT_GT(cycles, 1000U);
  std::printf(
      "under the flood: %zu cycles in LAN mode, %zu datagrams from the stranger, %zu "
      "acknowledgements\n",
      cycles, flooded, unit->AckCount());
}

}  // namespace
}  // namespace KELMASDK
