#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "engine/packet_exchange.h"

namespace KELMASDK {
namespace {

static_assert(sizeof(_kelma_data_packet) == 336);
static_assert(std::is_trivially_copyable_v<_kelma_data_packet>);
static_assert(alignof(_kelma_data_packet) == 4);

TEST(PacketLayout, InitialPacketHoldsTheRestValues) {
  const _kelma_data_packet p = InitialPacket();
  for (float v :
       {p.axis1, p.axis2, p.axis3, p.axis4, p.axis5, p.axis6, p.accelAxis123, p.accelAxis4}) {
    EXPECT_EQ(v, 0.5F);
  }
  for (float v : {p.speedAxis123, p.speedAxis4, p.rotationMR, p.gravityMR}) {
    EXPECT_EQ(v, 1.0F);
  }
  for (float v : {p.roll, p.pitch, p.yaw, p.heave, p.sway, p.surge}) {
    EXPECT_EQ(v, 0.0F);
  }
  EXPECT_EQ(p.commandCount, 0);
  EXPECT_EQ(p.commandStride, 0);
  for (char c : p.commandData) {
    ASSERT_EQ(c, 0);
  }
}

}  // namespace
}  // namespace KELMASDK
