// What the end-to-end cueing tests share: an object whose update thread drives the controller
// simulator on a pseudo-terminal, and the pose each cycle sent, sampled from the update callback.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/safety_settings.h"
#include "kelma.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

// The poses sampled by the update callback, one per cycle.
std::mutex samplesMutex;
std::vector<kelma_pose> samples;
std::atomic<ClientContext*> sampled{nullptr};

void SamplePose() {
  kelma_pose pose{};
  pose.size = sizeof(pose);
  if (ClientContext* context = sampled.load(); context && GetPose(*context, &pose) == 0) {
    const std::lock_guard<std::mutex> guard(samplesMutex);
    samples.push_back(pose);
  }
}

std::vector<kelma_pose> Samples() {
  const std::lock_guard<std::mutex> guard(samplesMutex);
  return samples;
}

class CueingSeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::ClearBackLog();
    controller = std::make_unique<sim::ControllerSim>();
    context = std::make_unique<ClientContext>(
        test_support::SimulatorEnvironment({controller->PortName()}, folder));
    const std::lock_guard<std::mutex> guard(samplesMutex);
    samples.clear();
  }
  void TearDown() override {
    Close(*context);
    sampled.store(nullptr);
    Debug::ClearBackLog();
  }
  void OpenAndWaitReady() {
    ASSERT_EQ(Open(*context), 0);
    ASSERT_TRUE(test_support::WaitFor([&] { return IsReady(*context); }));
    ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  }
  void StartSampling() {
    sampled.store(context.get());
    SetCallbackUpdateFunction(*context, SamplePose);
  }

  test_support::PrivateFolder folder;
  std::unique_ptr<sim::ControllerSim> controller;
  std::unique_ptr<ClientContext> context;
};

}  // namespace
}  // namespace KELMASDK
