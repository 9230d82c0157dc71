// The small public helpers that tools use to show a recording: the models' origin poses and a
// packet's raw commands as the cycle sends them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kelma.h"
#include "test_support/private_folder.h"

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace {

TEST(ModelOrigin, GivesEachSerialModelsOriginPose) {
  struct Case {
    int model;
    int actuators;
    std::vector<float> origin;
  };
  // The four-axis seat rests with actuator 1 at its top and actuator 4 at its middle; the
  // six-axis seat with every actuator at its lower end.
  const Case cases[] = {
      {0, 4, {1, 0, 0, 0.5F, 0, 0}}, {2, 6, {0, 0, 0, 0, 0, 0}}, {1, 0, {0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    float targets[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(kelma_model_origin(c.model, targets), c.actuators) << c.model;
    EXPECT_EQ(std::vector<float>(targets, targets + 6), c.origin) << c.model;
  }
  float targets[6] = {9, 9, 9, 9, 9, 9};
  for (const int model : {-2, -1, 3, 1000}) {
    EXPECT_EQ(kelma_model_origin(model, targets), -1) << model;
  }
  EXPECT_EQ(targets[0], 9.0F);
  EXPECT_EQ(kelma_model_origin(0, nullptr), -1);
}

std::vector<std::string> Commands(const _kelma_data_packet& packet) {
  std::vector<std::string> commands;
  for (int i = 0; const char* command = kelma_packet_command(&packet, i); ++i) {
    commands.emplace_back(command);
  }
  return commands;
}

TEST(PacketCommand, GivesTheCommandsTheCycleSendsAndSkipsBrokenOnes) {
  _kelma_data_packet packet{};
  packet.commandCount = 2;
  packet.commandStride = 16;
  std::strcpy(packet.commandData, "v;");
  std::strcpy(packet.commandData + 16, "key;");
  EXPECT_EQ(Commands(packet), (std::vector<std::string>{"v;", "key;"}));

  // A stride that runs past the buffer, a string without its terminator at the end, a negative
  // stride: skipped, never read past commandData.
  _kelma_data_packet far = packet;
  far.commandCount = 40;
  EXPECT_EQ(Commands(far), (std::vector<std::string>{"v;", "key;", "", "", "", "", "", "", "", "",
                                                     "", "", "", "", "", ""}));
  _kelma_data_packet open = packet;
  open.commandCount = 1;
  open.commandStride = 0;
  std::memset(open.commandData, 'x', sizeof(open.commandData));
  EXPECT_TRUE(Commands(open).empty());
  _kelma_data_packet backwards = packet;
  backwards.commandStride = -16;
  EXPECT_EQ(Commands(backwards), (std::vector<std::string>{"v;"}));
  _kelma_data_packet none = packet;
  none.commandCount = -5;
  EXPECT_TRUE(Commands(none).empty());

  EXPECT_EQ(kelma_packet_command(nullptr, 0), nullptr);
  EXPECT_EQ(kelma_packet_command(&packet, -1), nullptr);
  EXPECT_EQ(kelma_packet_command(&packet, 2), nullptr);
  // Inside the packet: no copy.
  EXPECT_EQ(kelma_packet_command(&packet, 1), packet.commandData + 16);
}

kelma_cueing Defaults() {
  kelma_cueing c{};
  c.size = sizeof(c);
  EXPECT_EQ(kelma_cueing_defaults(&c), 0);
  return c;
}

kelma_telemetry Telemetry() {
  kelma_telemetry t{};
  t.size = sizeof(t);
  return t;
}

kelma_pose PoseOf(const kelma_cueing_filter* filter, kelma_pose* tilt = nullptr) {
  kelma_pose pose{};
  pose.size = sizeof(pose);
  EXPECT_EQ(kelma_cueing_filter_pose(filter, &pose, tilt), 0);
  return pose;
}

// The filters alone against the closed forms of docs/cueing.md: a yaw rate step through the
// high-pass s^2 / (s + wr)^2, integrated, gives t e^(-wr t); a sustained forward
// acceleration a leans the seat back to a pitch of -asin(k a / g), nose up (reached through the
// tilt-rate limit).
TEST(CueingFilter, StepResponsesFollowTheClosedForms) {
  const kelma_cueing c = Defaults();
  EXPECT_FLOAT_EQ(c.rotationWr[2], 2.5F);
  kelma_cueing_filter* yaw = kelma_cueing_filter_create(&c);
  ASSERT_NE(yaw, nullptr);
  kelma_telemetry rate = Telemetry();
  rate.rateYaw = 1.0F;
  for (int k = 1; k <= 300; ++k) {
    ASSERT_EQ(kelma_cueing_filter_step(yaw, &rate, 0.01), 0);
    const double t = 0.01 * k;
    EXPECT_NEAR(PoseOf(yaw).yaw, t * std::exp(-2.5 * t), 2e-3) << t;
  }
  kelma_cueing_filter_destroy(yaw);

  kelma_cueing_filter* tilt = kelma_cueing_filter_create(&c);
  kelma_telemetry forward = Telemetry();
  forward.accelX = 1.0F;
  ASSERT_EQ(kelma_cueing_filter_step(tilt, &forward, 12.0), 0);
  kelma_pose tiltPart{};
  tiltPart.size = sizeof(tiltPart);
  PoseOf(tilt, &tiltPart);
  EXPECT_NEAR(tiltPart.pitch, -std::asin(1.0 / 9.80665), 1e-4);
  EXPECT_EQ(tiltPart.roll, 0.0F);
  EXPECT_EQ(tiltPart.yaw, 0.0F);
  kelma_cueing_filter_destroy(tilt);
}

// Time is run in whole steps of 0.5 ms; a rest below a step waits for the next call.
TEST(CueingFilter, ARestBelowAStepIsCarriedToTheNextCall) {
  const kelma_cueing c = Defaults();
  kelma_telemetry rate = Telemetry();
  rate.rateRoll = 1.0F;
  kelma_cueing_filter* once = kelma_cueing_filter_create(&c);
  kelma_cueing_filter* pieces = kelma_cueing_filter_create(&c);
  kelma_cueing_filter_step(once, &rate, 0.0005);
  kelma_cueing_filter_step(pieces, &rate, 0.0003);
  EXPECT_EQ(PoseOf(pieces).roll, 0.0F);
  kelma_cueing_filter_step(pieces, &rate, 0.0003);
  EXPECT_NE(PoseOf(once).roll, 0.0F);
  EXPECT_EQ(PoseOf(pieces).roll, PoseOf(once).roll);
  kelma_cueing_filter_destroy(once);
  kelma_cueing_filter_destroy(pieces);
}

TEST(CueingFilter, BadParametersTelemetryAndTimesAreRefused) {
  kelma_cueing c = Defaults();
  char field[32] = "x";
  EXPECT_EQ(kelma_cueing_check(&c, field, sizeof(field)), 0);
  EXPECT_STREQ(field, "");
  c.tiltWn = 0.0F;
  EXPECT_EQ(kelma_cueing_check(&c, field, sizeof(field)), -1);
  EXPECT_STREQ(field, "tiltWn");
  EXPECT_EQ(kelma_cueing_filter_create(&c), nullptr);
  c = Defaults();
  c.size = 8;
  EXPECT_EQ(kelma_cueing_check(&c, field, sizeof(field)), -1);
  EXPECT_STREQ(field, "size");
  EXPECT_EQ(kelma_cueing_defaults(&c), -1);
  EXPECT_EQ(kelma_cueing_defaults(nullptr), -1);
  EXPECT_EQ(kelma_cueing_check(nullptr, nullptr, 0), -1);
  EXPECT_EQ(kelma_cueing_filter_create(nullptr), nullptr);

  const kelma_cueing good = Defaults();
  kelma_cueing_filter* filter = kelma_cueing_filter_create(&good);
  ASSERT_NE(filter, nullptr);
  kelma_telemetry t = Telemetry();
  EXPECT_EQ(kelma_cueing_filter_step(filter, &t, -0.01), -1);
  EXPECT_EQ(kelma_cueing_filter_step(filter, &t, std::nan("")), -1);
  EXPECT_EQ(kelma_cueing_filter_step(filter, nullptr, 0.01), -1);
  EXPECT_EQ(kelma_cueing_filter_step(nullptr, &t, 0.01), -1);
  kelma_telemetry far = Telemetry();
  far.accelX = 5000.0F;
  EXPECT_EQ(kelma_cueing_filter_step(filter, &far, 0.01), -1);
  kelma_telemetry small = Telemetry();
  small.size = 12;
  EXPECT_EQ(kelma_cueing_filter_step(filter, &small, 0.01), -1);
  kelma_pose pose{};
  EXPECT_EQ(kelma_cueing_filter_pose(filter, &pose, nullptr), -1);  // size not set
  EXPECT_EQ(kelma_cueing_filter_pose(filter, nullptr, nullptr), -1);
  EXPECT_EQ(kelma_cueing_filter_pose(nullptr, &pose, nullptr), -1);
  // Nothing refused moved the filters: still at rest.
  const kelma_pose rest = PoseOf(filter);
  EXPECT_EQ(rest.roll, 0.0F);
  EXPECT_EQ(rest.surge, 0.0F);
  kelma_cueing_filter_destroy(filter);
  kelma_cueing_filter_destroy(nullptr);
}

#ifndef _WIN32
// The remembered port in a temporary folder of the test's own (TMPDIR).
TEST(RememberedPort, IsWrittenReadAndForgotten) {
  KELMASDK::test_support::PrivateFolder folder("kelma-remembered");
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  setenv("TMPDIR", folder.path().c_str(), 1);

  char path[512];
  const int length = kelma_remembered_port_file(path, sizeof(path));
  EXPECT_EQ(std::string(path), folder.path() + "/Travenor/kelma_default_comport.txt");
  EXPECT_EQ(length, static_cast<int>(std::strlen(path)));
  char name[64] = "untouched";
  EXPECT_EQ(kelma_get_remembered_port(name, sizeof(name)), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(kelma_forget_remembered_port(), 0);

  EXPECT_EQ(kelma_set_remembered_port("ttyUSB0"), 0);
  EXPECT_EQ(kelma_get_remembered_port(name, sizeof(name)), 1);
  EXPECT_STREQ(name, "ttyUSB0");
  // Cut to the buffer, with its zero; the length says how long the whole is.
  char tiny[4];
  EXPECT_EQ(kelma_get_remembered_port(tiny, sizeof(tiny)), 1);
  EXPECT_STREQ(tiny, "tty");
  EXPECT_EQ(kelma_remembered_port_file(tiny, sizeof(tiny)), length);
  EXPECT_STREQ(tiny, std::string(path).substr(0, 3).c_str());

  EXPECT_EQ(kelma_forget_remembered_port(), 1);
  EXPECT_EQ(kelma_get_remembered_port(name, sizeof(name)), 0);
  EXPECT_EQ(kelma_forget_remembered_port(), 0);

  EXPECT_EQ(kelma_set_remembered_port(nullptr), -1);
  EXPECT_EQ(kelma_set_remembered_port(""), -1);
  EXPECT_EQ(kelma_get_remembered_port(nullptr, 10), -1);
  EXPECT_EQ(kelma_get_remembered_port(name, 0), -1);
  EXPECT_EQ(kelma_remembered_port_file(nullptr, 10), -1);
  EXPECT_EQ(kelma_remembered_port_file(path, -1), -1);

  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}
#endif

}  // namespace
