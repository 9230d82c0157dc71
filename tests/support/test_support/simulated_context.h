// A context against the controller simulator: a private folder, one simulated controller on a
// pseudo-terminal, and a context whose serial candidates are only the simulator's terminal of
// the moment (after a replug, its new one) and whose LAN discovery has no interface to ping.
// For the test programs that link the simulator (kelma_controller_sim).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller_sim.h"
#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "kelma.h"
#include "test_support/private_folder.h"

namespace KELMASDK::test_support {

// `Base` is the gtest fixture class (::testing::Test, or TestWithParam<...>). Each test starts
// and ends with an empty backlog, and the context is closed after the test.
template <class Base = ::testing::Test>
class SimulatedContextTest : public Base {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override {
    if (context) {
      Close(*context);
    }
    Debug::ClearBackLog();
  }

  // Starts the simulator and makes the context; `adjust` may change the environment first.
  void StartSimulated(sim::ControllerOptions options = {},
                      const std::function<void(Environment&)>& adjust = {}) {
    controller = std::make_unique<sim::ControllerSim>(std::move(options));
    Environment env;
    env.listSerialPorts = [this] { return std::vector<std::string>{controller->PortName()}; };
    env.portFileFolder = [path = folder.folder()] { return path; };
    env.listInterfaces = [] { return std::vector<platform::Ipv4Interface>{}; };
    if (adjust) {
      adjust(env);
    }
    context = std::make_unique<ClientContext>(std::move(env));
  }

  // The commands after the start-up ("key;"), in order.
  std::vector<std::string> MotionCommands() const {
    const std::vector<std::string> all = controller->Commands();
    const auto key = std::find(all.begin(), all.end(), "key;");
    return key == all.end() ? std::vector<std::string>{}
                            : std::vector<std::string>(key + 1, all.end());
  }

  PrivateFolder folder;
  std::unique_ptr<sim::ControllerSim> controller;
  std::unique_ptr<ClientContext> context;
};

}  // namespace KELMASDK::test_support
