// The dashboard's guard: which listen addresses need --allow-remote, and which Host, Origin and
// token a request may carry (DNS rebinding and cross-site requests refused).
#include <gtest/gtest.h>

#include "dashboard_guard.h"

namespace {

using kelmactl::ListenAddress;
using kelmactl::ParseListen;
using kelmactl::RequestGuard;

TEST(DashboardListen, LoopbackFreelyTheRestOnlyWithTheOption) {
  struct Case {
    const char* text;
    bool allowRemote;
    bool accepted;
    const char* host;
    unsigned short port;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", false, true, "127.0.0.1", 8080},
      {"127.3.4.5:0", false, true, "127.3.4.5", 0},
      {"localhost:9000", false, true, "127.0.0.1", 9000},
      {"0.0.0.0:8080", false, false, "", 0},
      {"192.168.1.20:8080", false, false, "", 0},
      {"0.0.0.0:8080", true, true, "0.0.0.0", 8080},
      {"192.168.1.20:80", true, true, "192.168.1.20", 80},
      {"127.0.0.1", false, false, "", 0},
      {"127.0.0.1:65536", false, false, "", 0},
      {"127.0.0.1:-1", false, false, "", 0},
      {"127.0.0.1:80x", false, false, "", 0},
      {"127.0.0.256:80", false, false, "", 0},
      {"127.0.0:80", false, false, "", 0},
      {"127.0.0.1.2:80", false, false, "", 0},
      {"evil.example:80", true, false, "", 0},
      {"[::1]:80", false, false, "", 0},
  };
  for (const Case& c : cases) {
    ListenAddress out;
    const auto problem = ParseListen(c.text, c.allowRemote, out);
    EXPECT_EQ(!problem.has_value(), c.accepted) << c.text << ": " << problem.value_or("");
    if (c.accepted && !problem) {
      EXPECT_EQ(out.host, c.host) << c.text;
      EXPECT_EQ(out.port, c.port) << c.text;
    }
  }
  ListenAddress out;
  EXPECT_NE(ParseListen("0.0.0.0:1", false, out).value_or("").find("--allow-remote"),
            std::string::npos);
}

TEST(DashboardGuard, OnlyThisListenersHostAndOriginWithTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const RequestGuard guard(token, ListenAddress{"127.0.0.1", 8123});
  struct Case {
    const char* host;
    const char* origin;
    std::string token;
    bool needsToken;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8123", "", token, true, true},
      {"localhost:8123", "http://localhost:8123", token, true, true},
      {"LOCALHOST:8123", "", token, true, true},
      {"127.0.0.1:8123", "http://127.0.0.1:8123", token, true, true},
      {"127.0.0.1:8123", "", "", false, true},  // the page's static files
      {"127.0.0.1:8123", "", "", true, false},
      {"127.0.0.1:8123", "", token.substr(1), true, false},
      {"127.0.0.1:8123", "", token + "0", true, false},
      {"127.0.0.1:8123", "", "f" + token.substr(1), true, false},
      // DNS rebinding: a name of the attacker's that now points at 127.0.0.1.
      {"evil.example:8123", "http://evil.example:8123", token, true, false},
      {"127.0.0.1.evil.example:8123", "", token, true, false},
      {"127.0.0.1", "", token, true, false},
      {"127.0.0.1:8124", "", token, true, false},
      {"", "", token, true, false},
      // Cross-site: a page elsewhere, open in the same browser.
      {"127.0.0.1:8123", "http://evil.example", token, true, false},
      {"127.0.0.1:8123", "https://127.0.0.1:8123", token, true, false},
      {"127.0.0.1:8123", "http://127.0.0.1:9999", token, true, false},
      {"127.0.0.1:8123", "null", token, true, false},
      {"127.0.0.1:8123", "http://evil.example", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!guard.Refusal(c.host, c.origin, c.token, c.needsToken).has_value(), c.allowed)
        << "Host " << c.host << ", Origin " << c.origin << ", token " << c.token;
  }
}

TEST(DashboardGuard, ARemoteListenerAnswersToItsOwnAddressOnly) {
  const RequestGuard guard("t", ListenAddress{"192.168.1.20", 80});
  EXPECT_FALSE(guard.Refusal("192.168.1.20:80", "http://192.168.1.20:80", "t", true));
  EXPECT_TRUE(guard.Refusal("localhost:80", "", "t", true));
  EXPECT_TRUE(guard.Refusal("127.0.0.1:80", "", "t", true));
  EXPECT_EQ(guard.Address(), "http://192.168.1.20:80/?token=t");
}

TEST(DashboardGuard, TokensDiffer) {
  const std::string a = kelmactl::NewToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, kelmactl::NewToken());
}

}  // namespace
