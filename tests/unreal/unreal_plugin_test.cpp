// The Unreal plug-in's C++, compiled against the stand-in of the engine's headers and run as the
// engine would run it, against the controller simulator (tests/hosts/run-with-simulator.sh):
//   - the frame conversion against closed forms: a mirror of Y for vectors, the axial vectors'
//     sign, the cross product kept (v = w x r in both frames), a yawed and a pitched body;
//   - the component: BeginPlay opens its seat on its own thread; physics steps of a body that
//     accelerates move the seat (through the library's motion cueing); a pause parks it (the
//     events tell Blueprints); the steps after it resume; EndPlay closes it.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KelmaFrame.h"
#include "KelmaSeatComponent.h"

namespace {

int failures = 0;

void Expect(bool condition, const std::string& what) {
  std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
  if (!condition) {
    ++failures;
  }
}

bool Near(const KelmaFrame::Vector& a, const KelmaFrame::Vector& b, double tolerance = 1e-9) {
  return std::abs(a.X - b.X) < tolerance && std::abs(a.Y - b.Y) < tolerance &&
         std::abs(a.Z - b.Z) < tolerance;
}

KelmaFrame::Vector Cross(const KelmaFrame::Vector& a, const KelmaFrame::Vector& b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

FQuat About(char axis, double angle) {
  const double s = std::sin(angle / 2.0), c = std::cos(angle / 2.0);
  return axis == 'x' ? FQuat{s, 0, 0, c} : axis == 'y' ? FQuat{0, s, 0, c} : FQuat{0, 0, s, c};
}

void FrameConversion() {
  using KelmaFrame::Vector;
  // Forward stays forward, right becomes -left, up stays up; centimetres become metres.
  Expect(Near(KelmaFrame::LinearToKelma({100, 200, -300}), {1, -2, -3}),
         "a linear vector: (x, y, z) cm becomes (x, -y, z) / 100 m");
  // The nose of a body yawing at +1 rad/s about Unreal's Z moves towards +Y, to the right: a
  // right turn, which is negative about kelma's z (up, right-handed).
  const Vector nose{100, 0, 0};
  const Vector yawing{0, 0, 1};
  Expect(Near(Cross(yawing, nose), {0, 100, 0}) &&
             Near(KelmaFrame::AngularToKelma(yawing), {0, 0, -1}),
         "Unreal's +Z rate turns right: kelma's yaw rate -1");
  // For any rate and point, the velocity w x r converted is the converted rate crossed with the
  // converted point: the conversion keeps the physics.
  bool kept = true;
  const Vector rates[] = {{0.3, -1.2, 0.7}, {1, 0, 0}, {0, 1, 0}, {-2, 0.5, 3}};
  const Vector points[] = {{100, 0, 0}, {0, 100, 0}, {10, -20, 30}, {-50, 75, -5}};
  for (const Vector& w : rates) {
    for (const Vector& r : points) {
      kept = kept && Near(KelmaFrame::LinearToKelma(Cross(w, r)),
                          Cross(KelmaFrame::AngularToKelma(w), KelmaFrame::LinearToKelma(r)));
    }
  }
  Expect(kept, "w x r converted is the converted w x the converted r (the axial vector's sign)");

  // A body yawed 90 degrees to the right faces world +Y: a world acceleration along +Y of
  // 981 cm/s^2 is 9.81 m/s^2 forward; its world yaw rate is its own.
  const FQuat right = About('z', M_PI / 2);
  const auto yawed =
      UKelmaSeatComponent::MakeStep({0, 0, 0}, {0, 19.62, 0}, {0, 0, 0.5}, right, 0.02F);
  Expect(Near(yawed.Accel, {9.81, 0, 0}, 1e-6) && Near(yawed.Rate, {0, 0, -0.5}, 1e-9),
         "a body yawed right: the world's +Y acceleration is its forward one, its right turn "
         "negative");
  // Rotating by +30 degrees about Unreal's Y lowers the nose: kelma's pitch +30 degrees (nose
  // down); about X by +20 degrees raises the right side: kelma's roll -20 degrees.
  const auto pitched = UKelmaSeatComponent::MakeStep({}, {}, {}, About('y', M_PI / 6), 0.02F);
  const auto rolled = UKelmaSeatComponent::MakeStep({}, {}, {}, About('x', M_PI / 9), 0.02F);
  Expect(
      std::abs(pitched.Attitude.Pitch - M_PI / 6) < 1e-9 && std::abs(pitched.Attitude.Roll) < 1e-9,
      "nose down 30 degrees: attitude pitch +30 degrees");
  Expect(std::abs(rolled.Attitude.Roll + M_PI / 9) < 1e-9 && std::abs(rolled.Attitude.Pitch) < 1e-9,
         "right side up 20 degrees: attitude roll -20 degrees");
  // The body frame: a pitched-down body that accelerates along the world's X feels part of it
  // along its own up axis (cos and sin of the pitch).
  const auto climbing =
      UKelmaSeatComponent::MakeStep({0, 0, 0}, {20, 0, 0}, {}, About('y', M_PI / 6), 0.02F);
  Expect(Near(climbing.Accel, {std::cos(M_PI / 6) * 10, 0, std::sin(M_PI / 6) * 10}, 1e-6),
         "a pitched body: the world acceleration in its own frame (10 m/s^2 by cos and sin of 30 "
         "degrees)");
}

std::vector<std::string> Commands() {
  std::ifstream log(std::getenv("KELMA_SIM_LOG"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool Until(const std::function<bool()>& done, const std::function<void()>& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class TestComponent : public UKelmaSeatComponent {
 public:
  using UKelmaSeatComponent::BeginPlay;
  using UKelmaSeatComponent::EndPlay;
  void Tick() { TickComponent(0.02F, LEVELTICK_All, nullptr); }
};

void DrivesTheSeat() {
  FPhysScene scene;
  UWorld world;
  world.Scene = &scene;
  UPrimitiveComponent body;
  AActor vehicle;
  vehicle.Root = &body;
  TestComponent seat;
  seat.StandInRegister(&vehicle, &world);
  std::vector<bool> ready, parked;
  seat.OnReadyChanged.Bound.push_back([&](bool now) { ready.push_back(now); });
  seat.OnParkedChanged.Bound.push_back([&](bool now) { parked.push_back(now); });
  Expect(seat.PrimaryComponentTick.bCanEverTick && seat.PrimaryComponentTick.bTickEvenWhenPaused,
         "the component ticks, also while paused");

  seat.BeginPlay();
  // The engine's frame: a physics step of 20 ms with the body accelerating forward at 3 m/s^2
  // (and back again, so that the cueing keeps moving), then the tick.
  int frame = 0;
  const auto step = [&] {
    body.Velocity.X += ((frame++ / 25) % 2 == 0 ? 300.0 : -300.0) * 0.02;
    if (!world.Paused) {
      scene.OnPhysSceneStep.Broadcast(&scene, 0.02F);
    }
    seat.Tick();
  };
  Expect(Until([&] { return seat.IsSeatReady(); }, step),
         "BeginPlay opens the seat on the component's own thread: ready");
  Expect(ready == std::vector<bool>{true}, "OnReadyChanged told Blueprints: true");
  const std::size_t before = Commands().size();
  Expect(Until(
             [&] {
               const std::vector<std::string> all = Commands();
               for (std::size_t i = before; i < all.size(); ++i) {
                 if (all[i][0] == 'p' && all[i] != "p80808080;" && all[i] != "pFF000080;") {
                   return true;
                 }
               }
               return false;
             },
             step),
         "the body's acceleration, written as telemetry, moves the seat");

  world.Paused = true;
  Expect(Until([&] { return seat.IsSeatParked(); }, step),
         "paused: no physics step, the seat parks");
  Expect(parked == std::vector<bool>{true}, "OnParkedChanged told Blueprints: true");
  world.Paused = false;
  Expect(Until([&] { return !seat.IsSeatParked(); }, step),
         "the steps after the pause end the park");
  Expect(parked == std::vector<bool>{true, false}, "OnParkedChanged told Blueprints: false");

  seat.EndPlay(EEndPlayReason::LevelTransition);
  seat.Tick();
  Expect(!seat.IsSeatReady() && scene.OnPhysSceneStep.Bound.empty(),
         "a level change ends play: the thread closes the seat, the physics step is let go");
  Expect(ready == std::vector<bool>{true, false}, "OnReadyChanged told Blueprints: false");
  Expect(std::string(*seat.GetLastError()).empty(), "the thread met no error");
}

}  // namespace

int main() {
  FrameConversion();
  DrivesTheSeat();
  std::printf("%s\n", failures == 0 ? "all passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
