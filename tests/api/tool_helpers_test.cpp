// The small public helpers that tools use to show a recording: the models' origin poses and a
// packet's raw commands as the cycle sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelma.h"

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

}  // namespace
