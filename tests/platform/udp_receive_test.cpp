// Receiving what waits on a non-blocking datagram socket, on loopback only.
#include <gtest/gtest.h>

#include <string>

#include "platform/udp.h"

namespace KELMASDK::platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

class UdpReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartSockets());
    started_ = true;
    for (SocketHandle* socket : {&receiver_, &sender_}) {
      *socket = OpenUdpSocket();
      ASSERT_NE(*socket, 0);
      ASSERT_TRUE(BindUdp(*socket, {kLoopback, 0}));
    }
    ASSERT_TRUE(SetNonBlocking(receiver_));
    to_ = BoundEndpoint(receiver_);
    from_ = BoundEndpoint(sender_);
    ASSERT_NE(to_.port, 0);
  }
  void TearDown() override {
    CloseSocket(receiver_);
    CloseSocket(sender_);
    if (started_) {
      StopSockets();
    }
  }

  void Send(const std::string& bytes) {
    ASSERT_TRUE(SendTo(sender_, to_, bytes.data(), bytes.size()));
  }

  // Receives into a buffer of `size` bytes; the datagram sent last is the sentinel that tells
  // that every earlier one has arrived.
  long Receive(std::string& text, std::size_t size = 64) {
    char buffer[256] = {};
    Ipv4Endpoint sender{};
    const long got = ReceiveWaiting(receiver_, buffer, size, sender);
    text.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (got > 0) {
      EXPECT_EQ(sender, from_);
    }
    return got;
  }

  // Waits (by WaitReadable, not the call under test) for the first datagram to be there.
  void AwaitArrival() { ASSERT_TRUE(WaitReadable(receiver_, 5000)); }

  bool started_ = false;
  SocketHandle receiver_ = 0;
  SocketHandle sender_ = 0;
  Ipv4Endpoint to_;
  Ipv4Endpoint from_;
};

TEST_F(UdpReceiveTest, NothingWaitingIsSaidAtOnce) {
  std::string text;
  EXPECT_LT(Receive(text), 0);
}

TEST_F(UdpReceiveTest, TakesEachWaitingDatagramThenSaysNothingIsLeft) {
  Send("one");
  Send(std::string(100, 'x'));  // longer than the 64-byte buffer: consumed and dropped
  Send("two");
  AwaitArrival();
  std::string text;
  EXPECT_EQ(Receive(text), 3);
  EXPECT_EQ(text, "one");
  // Loopback delivers in order; the dropped one and the sentinel may still be on their way.
  long got = 0;
  while ((got = Receive(text)) < 0) {
    AwaitArrival();
  }
  EXPECT_EQ(got, 0);
  while ((got = Receive(text)) < 0) {
    AwaitArrival();
  }
  EXPECT_EQ(text, "two");
  EXPECT_LT(Receive(text), 0);
}

}  // namespace
}  // namespace KELMASDK::platform
