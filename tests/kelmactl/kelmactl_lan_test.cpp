// kelmactl simulate --lan: the simulated LAN unit answers the library's discovery ping with its
// model's marker, and Ctrl-C ends it. Runs inside a network namespace of its own (loopback only).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "protocol/lan_texts.h"
#include "run_program.h"
#include "test_support/private_folder.h"

namespace {

using namespace kelmactl_test;

// The unit's answer to one ping on loopback; empty when none came within 2 s.
std::string Ping() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  timeval limit{.tv_sec = 2, .tv_usec = 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  sockaddr_in unit{};
  unit.sin_family = AF_INET;
  unit.sin_port = htons(KELMASDK::kLanUnitPort);
  unit.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string ping(KELMASDK::kLanPing);
  sendto(s, ping.data(), ping.size(), 0, reinterpret_cast<const sockaddr*>(&unit), sizeof(unit));
  char answer[512];
  const ssize_t got = recv(s, answer, sizeof(answer), 0);
  close(s);
  return got > 0 ? std::string(answer, static_cast<std::size_t>(got)) : std::string();
}

TEST(KelmactlLan, SimulateLanAnswersTheDiscoveryWithItsModelsMarker) {
  if (std::getenv("KELMA_NETNS") == nullptr) {
    GTEST_SKIP() << "binds the LAN unit's port: runs in a network namespace of its own only";
  }
  KELMASDK::test_support::PrivateFolder folder("kelma-ctl-lan");
  for (const auto& [model, marker] :
       {std::pair{"four", "KELMA4DOF-SN0001"}, std::pair{"six", "KELMA6DOF-SN0001"}}) {
    Running unit({KELMACTL_PROGRAM, "simulate", "--lan", "--model", model},
                 {"TMPDIR=" + std::filesystem::path(folder.folder()).string()});
    ASSERT_TRUE(unit.WaitForOutput("Ctrl-C ends.")) << unit.Out();
    EXPECT_NE(unit.Out().find(std::string("LAN unit (") + marker + ") listening on UDP port 33551"),
              std::string::npos)
        << unit.Out();
    EXPECT_NE(Ping().find(marker), std::string::npos) << model;
    const Ran ended = unit.Interrupt();
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_NE(ended.out.find("stopped the simulated LAN unit"), std::string::npos) << ended.out;
  }
}

}  // namespace
