// Which packets the pipeline refuses: a value that a cycle sends, or that the mixing turns into
// one it sends, is not a finite number. Infinities are refused like NaN, never clamped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "engine/packet_exchange.h"
#include "motion/motion_pipeline.h"

namespace KELMASDK {
namespace {

// A clamp by comparison turns an infinity into the nearest end, which would look like a valid
// value, while ordered comparisons with a NaN are false whichever way they are written. The rows
// below hold both, as a check may catch one and miss the other.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A row spoils one field of an otherwise initial packet and says whether the packet must still be
// accepted. The two defaulted members make the shortest row mean processing on and refusal
// expected. The rows use designated initializers, which must follow the order of declaration, so
// moving a member here means reordering the rows.
struct FiniteCase {
  const char* name;
  float _kelma_data_packet::*field;
  float value;
  // A serial model number, or a LAN model number with route LanMessage.
  int32_t model;
  // Chooses both the lookup for the model number and the set of values that must be finite: an
  // infinite speedAxis4 passes on the serial route but is refused in the full LAN message.
  MotionRoute route;
  // On, the mixing computes the targets from the pose and overwrites what the caller put there;
  // off, the caller's targets go out. On the four-axis serial model an infinite axis1 is therefore
  // accepted with true and refused with false.
  bool axisProcessing = true;
  bool moves = false;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FiniteCase. Without it a failure prints the struct as raw bytes instead of the row's name.
void PrintTo(const FiniteCase& c, std::ostream* os) { *os << c.name; }

// The number alone does not tell which lookup it is meant for, so a row must pair it with the
// right route: ModelFourAxis with kSerial, but FourAxisUnit with kLan.
const ControllerModel* RowOf(const FiniteCase& c) {
  return c.route == MotionRoute::SerialCommands ? &ModelOfDevice(c.model) : ModelOfLanUnit(c.model);
}

class MotionPipelineFinite : public ::testing::TestWithParam<FiniteCase> {};

// The packet differs from InitialPacket in one field, so a refusal can be put down to that field.
// Comparing with moves tests both directions: a check that is too loose fails the refused rows,
// and one that looks at values not sent fails the accepted rows.
TEST_P(MotionPipelineFinite, RefusesExactlyThePacketsWhoseSentValuesAreNotFinite) {
  const FiniteCase& c = GetParam();
  _kelma_data_packet packet = InitialPacket();
  packet.*c.field = c.value;
  EXPECT_EQ(PrepareMotion(packet, RowOf(c), c.axisProcessing, c.route), c.moves);
}

constexpr auto kSerial = MotionRoute::SerialCommands;
constexpr auto kLan = MotionRoute::LanMessage;
using P = _kelma_data_packet;

// Several rows form pairs that differ in one setting. Infinite pitch is refused on the four-axis
// serial model while it is mixed, but accepted with processing off, and accepted for ModelHA even
// with processing on. Infinite yaw is refused on the four-axis serial model, yet accepted for
// BrumlexUnit, whose two targets do not depend on yaw. A change to a model's mixing or to a
// message's contents can therefore flip the expected result of a row.
INSTANTIATE_TEST_SUITE_P(Cases, MotionPipelineFinite,
                         ::testing::Values(
                             // Pose inputs, mixed into the targets.
                             FiniteCase{.name = "serial_four_pitch_inf",
                                        .field = &P::pitch,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial},
                             FiniteCase{.name = "serial_four_roll_minus_inf",
                                        .field = &P::roll,
                                        .value = -kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial},
                             FiniteCase{.name = "serial_four_yaw_inf",
                                        .field = &P::yaw,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial},
                             FiniteCase{.name = "serial_six_heave_minus_inf",
                                        .field = &P::heave,
                                        .value = -kInf,
                                        .model = ModelSixAxis,
                                        .route = kSerial},
                             FiniteCase{.name = "serial_six_surge_inf",
                                        .field = &P::surge,
                                        .value = kInf,
                                        .model = ModelSixAxis,
                                        .route = kSerial},
                             FiniteCase{.name = "serial_four_rotation_ratio_inf",
                                        .field = &P::rotationMR,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial},
                             // Targets and speeds, sent as they are.
                             FiniteCase{.name = "serial_four_axis1_inf_processing_off",
                                        .field = &P::axis1,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial,
                                        .axisProcessing = false},
                             FiniteCase{.name = "serial_six_axis6_minus_inf_processing_off",
                                        .field = &P::axis6,
                                        .value = -kInf,
                                        .model = ModelSixAxis,
                                        .route = kSerial,
                                        .axisProcessing = false},
                             FiniteCase{.name = "serial_speed_inf",
                                        .field = &P::speedAxis123,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial},
                             FiniteCase{.name = "serial_accel_minus_inf",
                                        .field = &P::accelAxis123,
                                        .value = -kInf,
                                        .model = ModelHA,
                                        .route = kSerial},
                             FiniteCase{.name = "serial_speed_nan",
                                        .field = &P::speedAxis123,
                                        .value = kNaN,
                                        .model = ModelSixAxis,
                                        .route = kSerial},
                             // Values the serial cycle does not send.
                             FiniteCase{.name = "serial_four_axis5_inf",
                                        .field = &P::axis5,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial,
                                        .axisProcessing = false,
                                        .moves = true},
                             FiniteCase{.name = "serial_four_axis1_inf_replaced_by_mixing",
                                        .field = &P::axis1,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial,
                                        .moves = true},
                             FiniteCase{.name = "serial_four_pitch_inf_processing_off",
                                        .field = &P::pitch,
                                        .value = kInf,
                                        .model = ModelFourAxis,
                                        .route = kSerial,
                                        .axisProcessing = false,
                                        .moves = true},
                             FiniteCase{.name = "serial_ha_pitch_inf",
                                        .field = &P::pitch,
                                        .value = kInf,
                                        .model = ModelHA,
                                        .route = kSerial,
                                        .moves = true},
                             FiniteCase{.name = "serial_speed_axis4_inf",
                                        .field = &P::speedAxis4,
                                        .value = kInf,
                                        .model = ModelSixAxis,
                                        .route = kSerial,
                                        .moves = true},
                             // The full LAN message carries every value.
                             FiniteCase{.name = "lan_four_sway_inf",
                                        .field = &P::sway,
                                        .value = kInf,
                                        .model = FourAxisUnit,
                                        .route = kLan},
                             FiniteCase{.name = "lan_six_axis3_minus_inf_processing_off",
                                        .field = &P::axis3,
                                        .value = -kInf,
                                        .model = SixAxisUnit,
                                        .route = kLan,
                                        .axisProcessing = false},
                             FiniteCase{.name = "lan_four_speed_axis4_inf",
                                        .field = &P::speedAxis4,
                                        .value = kInf,
                                        .model = FourAxisUnit,
                                        .route = kLan},
                             FiniteCase{.name = "lan_four_axis2_inf_replaced_by_mixing",
                                        .field = &P::axis2,
                                        .value = kInf,
                                        .model = FourAxisUnit,
                                        .route = kLan,
                                        .moves = true},
                             // The short message carries two targets and the speed.
                             FiniteCase{.name = "lan_brumlex_pitch_minus_inf",
                                        .field = &P::pitch,
                                        .value = -kInf,
                                        .model = BrumlexUnit,
                                        .route = kLan},
                             FiniteCase{.name = "lan_brumlex_speed_inf",
                                        .field = &P::speedAxis123,
                                        .value = kInf,
                                        .model = BrumlexUnit,
                                        .route = kLan},
                             FiniteCase{.name = "lan_brumlex_yaw_inf",
                                        .field = &P::yaw,
                                        .value = kInf,
                                        .model = BrumlexUnit,
                                        .route = kLan,
                                        .moves = true},
                             FiniteCase{.name = "lan_brumlex_accel_minus_inf",
                                        .field = &P::accelAxis123,
                                        .value = -kInf,
                                        .model = BrumlexUnit,
                                        .route = kLan,
                                        .moves = true}),
                         [](const ::testing::TestParamInfo<FiniteCase>& c) {
                           // GoogleTest appends this to the test's full name, where it must be
                           // unique and made of letters, digits and underscores; a row named with
                           // a space or a hyphen is rejected at registration.
                           return std::string(c.param.name);
                         });

// The other side of the refusals above: 1e30 is huge but finite, well below the largest float of
// about 3.4e38, so the packet is accepted and its values are pulled to the nearest end. For the
// speed that end is 0.01, not 0.
TEST(MotionPipeline, LimitsStillClampLargeFiniteValues) {
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 1e30F;
  packet.speedAxis123 = -1e30F;
  ASSERT_TRUE(PrepareMotion(packet, &ModelOfDevice(ModelFourAxis), true, kSerial));
  EXPECT_EQ(packet.pitch, 1.0F);
  EXPECT_EQ(packet.speedAxis123, 0.01F);
}

// A null model row is valid input. The mixing is skipped although processing is on, so axis1 keeps
// the caller's 2.0 until the limits bring it to 0.99, and is not recomputed from the pitch.
TEST(MotionPipeline, NoUnitIsLimitedButNotMixed) {
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 0.5F;
  packet.axis1 = 2.0F;
  ASSERT_TRUE(PrepareMotion(packet, nullptr, true, kLan));
  EXPECT_EQ(packet.axis1, 0.99F);
  EXPECT_EQ(packet.pitch, 0.5F);
}

// A profile's target map acts on the mixed targets, before the target limits.
TEST(MotionPipeline, TargetMapActsAfterTheMixingAndBeforeTheLimits) {
  // Index 0 is axis1, and a mixed target t becomes scale * t + offset. With -1 and 1 that is 1 -
  // t, so 0.2 turns into 0.8; with 0.5 and 0.25 the ends 0 and 1 turn into 0.25 and 0.75. Entries
  // left as constructed do not change their target, as the comparisons of axis3 and axis4 below
  // confirm.
  TargetMap map;
  map.scale[0] = -1.0F;  // axis1 inverted about the middle
  map.offset[0] = 1.0F;
  map.scale[1] = 0.5F;  // axis2 onto 0.25 to 0.75
  map.offset[1] = 0.25F;
  _kelma_data_packet mapped = InitialPacket();
  // A target in the middle would hide the inversion, since 1 - 0.5 is 0.5 again, so the packet
  // needs a pose.
  mapped.pitch = 0.5F;
  _kelma_data_packet plain = mapped;
  // The same packet without a map supplies the reference. It has already been limited, while the
  // map works on unlimited targets, so the sums below hold only for a pose whose mixed targets lie
  // inside the limits.
  ASSERT_TRUE(PrepareMotion(plain, &ModelOfDevice(ModelFourAxis), true, kSerial));
  ASSERT_TRUE(PrepareMotion(mapped, &ModelOfDevice(ModelFourAxis), true, kSerial, &map));
  EXPECT_FLOAT_EQ(mapped.axis1, 1.0F - plain.axis1);
  EXPECT_FLOAT_EQ(mapped.axis2, 0.25F + 0.5F * plain.axis2);
  EXPECT_EQ(mapped.axis3, plain.axis3);
  EXPECT_EQ(mapped.axis4, plain.axis4);
  // A target the map sends past an end is limited as any other.
  map.offset[2] = 5.0F;
  _kelma_data_packet limited = InitialPacket();
  ASSERT_TRUE(PrepareMotion(limited, &ModelOfDevice(ModelFourAxis), true, kSerial, &map));
  // With the map after the limits, axis3 would be above 5 here. The overshoot is finite, so it is
  // limited and not refused.
  EXPECT_EQ(limited.axis3, 0.99F);
}

}  // namespace
}  // namespace KELMASDK
