#include "KelmaSeatComponent.h"

#include <chrono>
#include <thread>

#include "Components/PrimitiveComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "HAL/RunnableThread.h"
#include "kelma.h"

UKelmaSeatComponent::UKelmaSeatComponent() {
  PrimaryComponentTick.bCanEverTick = true;
  // Ticks while paused too, to tell the thread so.
  PrimaryComponentTick.bTickEvenWhenPaused = true;
}

FString UKelmaSeatComponent::GetLastError() const {
  const std::lock_guard<std::mutex> Lock(Gate);
  return FString(UTF8_TO_TCHAR(Error.c_str()));
}

UKelmaSeatComponent::FStep UKelmaSeatComponent::MakeStep(const KelmaFrame::Vector& PreviousVelocity,
                                                         const KelmaFrame::Vector& Velocity,
                                                         const KelmaFrame::Vector& AngularVelocity,
                                                         const FQuat& Rotation,
                                                         float DeltaSeconds) {
  const double Dt = DeltaSeconds > 0.0F ? DeltaSeconds : 1.0;
  const KelmaFrame::Vector WorldAccel{(Velocity.X - PreviousVelocity.X) / Dt,
                                      (Velocity.Y - PreviousVelocity.Y) / Dt,
                                      (Velocity.Z - PreviousVelocity.Z) / Dt};
  // World into the body's frame, then Unreal's axes and units into kelma's.
  const auto Body = [&](const KelmaFrame::Vector& V) {
    return KelmaFrame::Unrotate(Rotation.X, Rotation.Y, Rotation.Z, Rotation.W, V);
  };
  const auto Rotated = [&](const KelmaFrame::Vector& V) {
    const double X = -Rotation.X, Y = -Rotation.Y, Z = -Rotation.Z;
    return KelmaFrame::Unrotate(X, Y, Z, Rotation.W, V);
  };
  FStep Step;
  Step.Accel = KelmaFrame::LinearToKelma(Body(WorldAccel));
  Step.Rate = KelmaFrame::AngularToKelma(Body(AngularVelocity));
  Step.Attitude =
      KelmaFrame::AttitudeOf(Rotated({1, 0, 0}), Rotated({0, 1, 0}), Rotated({0, 0, 1}));
  return Step;
}

void UKelmaSeatComponent::BeginPlay() {
  Super::BeginPlay();
  Serial = TCHAR_TO_UTF8(*SerialNumber);
  Port = TCHAR_TO_UTF8(*PortName);
  RateHz = WriteRateHz;
  TimeoutMs = ParkAfterMs;
  Stopping.store(false);
  HasPrevious = false;
  if (UWorld* World = GetWorld()) {
    if (FPhysScene* Scene = World->GetPhysicsScene()) {
      PhysicsStepHandle =
          Scene->OnPhysSceneStep.AddUObject(this, &UKelmaSeatComponent::OnPhysicsStep);
    }
  }
  Thread = FRunnableThread::Create(this, TEXT("kelma seat"));
}

void UKelmaSeatComponent::EndPlay(const EEndPlayReason::Type Reason) {
  // A level change, the game's end or the component's removal: the thread closes the seat.
  if (UWorld* World = GetWorld()) {
    if (FPhysScene* Scene = World->GetPhysicsScene()) {
      Scene->OnPhysSceneStep.Remove(PhysicsStepHandle);
    }
  }
  Stopping.store(true);
  if (Thread != nullptr) {
    Thread->WaitForCompletion();
    delete Thread;
    Thread = nullptr;
  }
  Super::EndPlay(Reason);
}

void UKelmaSeatComponent::OnPhysicsStep(FPhysScene*, float DeltaSeconds) {
  const AActor* Owner = GetOwner();
  const UPrimitiveComponent* Root =
      Owner != nullptr ? Cast<UPrimitiveComponent>(Owner->GetRootComponent()) : nullptr;
  if (Root == nullptr || DeltaSeconds <= 0.0F) {
    return;
  }
  const FVector V = Root->GetPhysicsLinearVelocity();
  const FVector W = Root->GetPhysicsAngularVelocityInRadians();
  const KelmaFrame::Vector Velocity{V.X, V.Y, V.Z};
  if (HasPrevious) {
    const FStep Step = MakeStep(PreviousVelocity, Velocity, {W.X, W.Y, W.Z},
                                Root->GetComponentQuat(), DeltaSeconds);
    const std::lock_guard<std::mutex> Lock(Gate);
    Latest = Step;
    ++Samples;
  }
  PreviousVelocity = Velocity;
  HasPrevious = true;
}

void UKelmaSeatComponent::TickComponent(float DeltaTime, ELevelTick TickType,
                                        FActorComponentTickFunction* ThisTickFunction) {
  Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
  const UWorld* World = GetWorld();
  if (World != nullptr && World->IsPaused()) {
    // No sample while paused, and the first after it starts from a fresh velocity.
    HasPrevious = false;
  }
  // The thread's view, told to Blueprints here, on the game thread.
  const bool NowReady = Ready.load();
  const bool NowParked = Parked.load();
  if (NowReady != ReadyShown) {
    ReadyShown = NowReady;
    OnReadyChanged.Broadcast(NowReady);
  }
  if (NowParked != ParkedShown) {
    ParkedShown = NowParked;
    OnParkedChanged.Broadcast(NowParked);
  }
}

uint32 UKelmaSeatComponent::Run() {
  kelma_seat* Seat = kelma_seat_create();
  const auto Fail = [&](const std::string& Why) {
    const std::lock_guard<std::mutex> Lock(Gate);
    Error = Why;
  };
  if (Seat == nullptr) {
    Fail("kelma_seat_create returned NULL");
    return 1;
  }
  const int Chosen = !Serial.empty() ? kelma_seat_select_serial(Seat, Serial.c_str())
                     : !Port.empty() ? kelma_seat_select_port(Seat, Port.c_str())
                                     : 0;
  if (Chosen != 0 || kelma_seat_open_async(Seat) != 0 ||
      kelma_seat_set_host_timeout(Seat, TimeoutMs) != 0) {
    Fail(Chosen != 0 ? "the seat cannot be chosen: " + std::to_string(Chosen)
                     : "the seat cannot be opened");
    kelma_seat_destroy(Seat);
    return 1;
  }
  const auto Period = std::chrono::microseconds(1000000 / (RateHz > 0 ? RateHz : 100));
  auto Next = std::chrono::steady_clock::now() + Period;
  uint64 Written = 0;
  while (!Stopping.load()) {
    Ready.store(kelma_seat_is_ready(Seat));
    Parked.store(kelma_seat_is_parked(Seat));
    FStep Step;
    uint64 Number = 0;
    {
      const std::lock_guard<std::mutex> Lock(Gate);
      Step = Latest;
      Number = Samples;
    }
    // Only a sample newer than the last written: no physics step (a pause, a level change)
    // writes nothing, and the library's watchdog parks the seat.
    if (Number != Written) {
      Written = Number;
      kelma_telemetry Telemetry = KELMA_TELEMETRY_INIT;
      Telemetry.accelX = static_cast<float>(Step.Accel.X);
      Telemetry.accelY = static_cast<float>(Step.Accel.Y);
      Telemetry.accelZ = static_cast<float>(Step.Accel.Z);
      Telemetry.rateRoll = static_cast<float>(Step.Rate.X);
      Telemetry.ratePitch = static_cast<float>(Step.Rate.Y);
      Telemetry.rateYaw = static_cast<float>(Step.Rate.Z);
      Telemetry.attitudeRoll = static_cast<float>(Step.Attitude.Roll);
      Telemetry.attitudePitch = static_cast<float>(Step.Attitude.Pitch);
      // Refused beyond what the library takes (a teleport's step): that sample is left out.
      kelma_seat_write_telemetry(Seat, &Telemetry);
    }
    std::this_thread::sleep_until(Next);
    Next += Period;
    if (std::chrono::steady_clock::now() - Next > Period) {
      Next = std::chrono::steady_clock::now() + Period;  // fell behind: no burst
    }
  }
  Ready.store(false);
  Parked.store(false);
  kelma_seat_destroy(Seat);  // closes the seat
  return 0;
}
