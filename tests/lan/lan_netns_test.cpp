// The discovery with the system's own interface list. It broadcasts on every interface, so it
// runs only inside a network namespace that holds nothing but loopback (sandbox-run.sh --net
// sets KELMA_NETNS).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "lan_sim.h"
#include "lan_test_support.h"

namespace KELMASDK {
namespace {

using namespace lantest;

bool IsLoopback(const platform::Ipv4Interface& entry) { return (entry.address >> 24) == 127; }

TEST(LanNetns, DiscoveryWithTheSystemsInterfaceList) {
  const char* inNamespace = std::getenv("KELMA_NETNS");
  if (inNamespace == nullptr || std::string(inNamespace) != "1") {
    GTEST_SKIP() << "not inside a network namespace of its own: no broadcast on real interfaces";
  }
  ASSERT_TRUE(platform::StartSockets());
  const std::vector<platform::Ipv4Interface> interfaces = platform::ListIpv4Interfaces();
  platform::StopSockets();
  for (const platform::Ipv4Interface& entry : interfaces) {
    ASSERT_TRUE(IsLoopback(entry))
        << "an interface other than loopback is up: " << std::hex << entry.address;
  }
  ASSERT_EQ(interfaces.size(), 1U);
  EXPECT_EQ(interfaces[0].address, kLoopback);
  EXPECT_EQ(interfaces[0].netmask, 0xFF000000U);

  sim::LanUnitOptions options;
  options.marker = "KELMA6DOF-SN0042";
  sim::LanUnit unit(options);
  ASSERT_TRUE(unit.Start());
  LanLink link;
  Debug::ClearBackLog();
  LANStart(link, platform::ListIpv4Interfaces);
  EXPECT_EQ(link.lanModel, 2);
  EXPECT_EQ(BacklogText(), "LAN mode has been started.\nKELMA6DOF-SN0042\n");
  LANStop(link);
  EXPECT_EQ(link.lanSocket.load(), 0U);
}

}  // namespace
}  // namespace KELMASDK
