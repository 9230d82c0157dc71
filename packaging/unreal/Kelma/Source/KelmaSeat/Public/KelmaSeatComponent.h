// Moves a KELMA seat with the owning actor: put it on the player's vehicle (an actor whose root
// component simulates physics).
//
// - The seat is a seat handle of the component's own, opened on the component's own thread, so
//   the port search never holds the game thread and two components drive two seats.
// - On every physics step the component samples the root body's velocity and angular velocity,
//   turns the change of velocity into the body-frame acceleration, converts Unreal's frame (X
//   forward, Y right, Z up, left-handed, cm) into kelma's (x forward, y left, z up, right-handed,
//   m) and hands the sample to the thread, which writes it as telemetry (the library's motion
//   cueing makes the pose, docs/cueing.md).
// - Paused, or between levels, nothing is written: the library's host watchdog parks the seat
//   (ParkAfterMs) and the next sample ends the park with its gentle second. EndPlay has the
//   thread close the seat.
// - IsSeatReady and IsSeatParked, and the events OnReadyChanged and OnParkedChanged (on the game
//   thread), are for Blueprints.
#pragma once

#include <atomic>
#include <mutex>

#include "Components/ActorComponent.h"
#include "CoreMinimal.h"
#include "HAL/Runnable.h"
#include "KelmaFrame.h"
#include "KelmaSeatComponent.generated.h"

struct kelma_seat;
class FRunnableThread;
class FPhysScene;

DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(FKelmaSeatChanged, bool, bNow);

UCLASS(ClassGroup = (Simulation), meta = (BlueprintSpawnableComponent))
class KELMASEAT_API UKelmaSeatComponent : public UActorComponent, public FRunnable {
  GENERATED_BODY()

 public:
  UKelmaSeatComponent();

  // Only the seat whose controller has this serial number (e.g. KELMA-SN-000101); empty: any.
  UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Kelma")
  FString SerialNumber;
  // Only the seat on this port (COM5, ttyUSB0) when no serial number is given; empty: any.
  UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Kelma")
  FString PortName;
  // Telemetry written per second by the component's thread.
  UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Kelma")
  int32 WriteRateHz = 100;
  // Time without a physics step (ms) after which the library parks the seat (50 to 60000).
  UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = "Kelma")
  int32 ParkAfterMs = 250;

  UFUNCTION(BlueprintPure, Category = "Kelma")
  bool IsSeatReady() const { return Ready.load(); }
  UFUNCTION(BlueprintPure, Category = "Kelma")
  bool IsSeatParked() const { return Parked.load(); }
  // The message of the thread's last failure (no library, no seat); empty when there is none.
  UFUNCTION(BlueprintPure, Category = "Kelma")
  FString GetLastError() const;

  UPROPERTY(BlueprintAssignable, Category = "Kelma")
  FKelmaSeatChanged OnReadyChanged;
  UPROPERTY(BlueprintAssignable, Category = "Kelma")
  FKelmaSeatChanged OnParkedChanged;

  // The telemetry of one physics step: velocities of the previous and this step (world, Unreal's
  // frame and units), the body's rotation, the step's length; exposed for tests.
  struct FStep {
    KelmaFrame::Vector Accel;  // kelma's frame, m/s^2
    KelmaFrame::Vector Rate;   // kelma's frame, rad/s
    KelmaFrame::Attitude Attitude;
  };
  static FStep MakeStep(const KelmaFrame::Vector& PreviousVelocity,
                        const KelmaFrame::Vector& Velocity,
                        const KelmaFrame::Vector& AngularVelocity, const FQuat& Rotation,
                        float DeltaSeconds);

 protected:
  virtual void BeginPlay() override;
  virtual void EndPlay(const EEndPlayReason::Type Reason) override;
  virtual void TickComponent(float DeltaTime, ELevelTick TickType,
                             FActorComponentTickFunction* ThisTickFunction) override;

  // FRunnable: the component's thread.
  virtual uint32 Run() override;
  virtual void Stop() override { Stopping.store(true); }

 private:
  void OnPhysicsStep(FPhysScene* Scene, float DeltaSeconds);

  FRunnableThread* Thread = nullptr;
  FDelegateHandle PhysicsStepHandle;
  std::atomic<bool> Stopping{false};
  std::atomic<bool> Ready{false};
  std::atomic<bool> Parked{false};
  bool ReadyShown = false;
  bool ParkedShown = false;
  std::string Serial;  // the choice, copied for the thread at BeginPlay
  std::string Port;
  int32 RateHz = 100;
  int32 TimeoutMs = 250;

  // Under Gate: the latest sample and its number (0: none since the last pause).
  mutable std::mutex Gate;
  FStep Latest;
  uint64 Samples = 0;
  std::string Error;

  // The game thread's: the velocity of the last physics step.
  KelmaFrame::Vector PreviousVelocity;
  bool HasPrevious = false;
};
