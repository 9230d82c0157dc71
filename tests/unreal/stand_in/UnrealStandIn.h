// A stand-in for the few Unreal Engine types and macros the kelma plug-in's C++ uses, so that the
// plug-in compiles outside the engine and a test can play the engine's part: it calls BeginPlay,
// fires the physics scene's step, ticks the component and ends play itself. Only the shapes of
// the engine's declarations are kept (names, signatures, the reflection macros as nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The reflection macros of the Unreal Header Tool: nothing here.
#define UCLASS(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define GENERATED_BODY()
#define KELMASEAT_API
#define TEXT(text) text
#define TCHAR_TO_UTF8(text) (text)
#define UTF8_TO_TCHAR(text) (text)

using TCHAR = char;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

class FString {
 public:
  FString() = default;
  FString(const char* text) : text_(text) {}
  const TCHAR* operator*() const { return text_.c_str(); }
  bool IsEmpty() const { return text_.empty(); }

 private:
  std::string text_;
};

struct FVector {
  double X = 0.0, Y = 0.0, Z = 0.0;
};
struct FQuat {
  double X = 0.0, Y = 0.0, Z = 0.0, W = 1.0;
};

// A dynamic multicast delegate of one parameter: Broadcast calls what was added.
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(Name, Type, Param) \
  struct Name {                                                        \
    std::vector<std::function<void(Type)>> Bound;                      \
    void Broadcast(Type Value) const {                                 \
      for (const auto& F : Bound) F(Value);                            \
    }                                                                  \
  };

struct FDelegateHandle {
  int Id = 0;
};

class FPhysScene;
// FPhysScene::OnPhysSceneStep: void(FPhysScene*, float DeltaTime).
struct FOnPhysSceneStep {
  std::vector<std::pair<int, std::function<void(FPhysScene*, float)>>> Bound;
  int Next = 1;
  template <typename Object, typename Method>
  FDelegateHandle AddUObject(Object* Target, Method Function) {
    Bound.emplace_back(
        Next, [Target, Function](FPhysScene* Scene, float Dt) { (Target->*Function)(Scene, Dt); });
    return FDelegateHandle{Next++};
  }
  void Remove(FDelegateHandle Handle) {
    std::erase_if(Bound, [&](const auto& Entry) { return Entry.first == Handle.Id; });
  }
  void Broadcast(FPhysScene* Scene, float Dt) const {
    for (const auto& Entry : Bound) Entry.second(Scene, Dt);
  }
};
class FPhysScene {
 public:
  FOnPhysSceneStep OnPhysSceneStep;
};

class UWorld {
 public:
  FPhysScene* GetPhysicsScene() const { return Scene; }
  bool IsPaused() const { return Paused; }
  FPhysScene* Scene = nullptr;
  bool Paused = false;
};

class UObject {
 public:
  virtual ~UObject() = default;
};

class USceneComponent : public UObject {};

class UPrimitiveComponent : public USceneComponent {
 public:
  FVector GetPhysicsLinearVelocity() const { return Velocity; }
  FVector GetPhysicsAngularVelocityInRadians() const { return AngularVelocity; }
  FQuat GetComponentQuat() const { return Rotation; }
  FVector Velocity;
  FVector AngularVelocity;
  FQuat Rotation;
};

class AActor : public UObject {
 public:
  USceneComponent* GetRootComponent() const { return Root; }
  USceneComponent* Root = nullptr;
};

template <typename To, typename From>
To* Cast(From* Object) {
  return dynamic_cast<To*>(Object);
}

namespace EEndPlayReason {
enum Type { Destroyed, LevelTransition, EndPlayInEditor, RemovedFromWorld, Quit };
}
enum ELevelTick { LEVELTICK_TimeOnly, LEVELTICK_ViewportsOnly, LEVELTICK_All, LEVELTICK_PauseTick };
struct FActorComponentTickFunction {
  bool bCanEverTick = false;
  bool bTickEvenWhenPaused = false;
};

class UActorComponent : public UObject {
 public:
  AActor* GetOwner() const { return StandInOwner; }
  UWorld* GetWorld() const { return StandInWorld; }
  FActorComponentTickFunction PrimaryComponentTick;
  // What the engine does when it registers the component, done by the test.
  void StandInRegister(AActor* Owner, UWorld* World) {
    StandInOwner = Owner;
    StandInWorld = World;
  }

 private:
  AActor* StandInOwner = nullptr;
  UWorld* StandInWorld = nullptr;

 protected:
  using Super = UActorComponent;
  virtual void BeginPlay() {}
  virtual void EndPlay(const EEndPlayReason::Type) {}
  virtual void TickComponent(float, ELevelTick, FActorComponentTickFunction*) {}
};

class FRunnable {
 public:
  virtual ~FRunnable() = default;
  virtual bool Init() { return true; }
  virtual uint32 Run() = 0;
  virtual void Stop() {}
  virtual void Exit() {}
};

class FRunnableThread {
 public:
  static FRunnableThread* Create(FRunnable* Runnable, const TCHAR*) {
    auto* Made = new FRunnableThread;
    Made->Thread = std::thread([Runnable] {
      if (Runnable->Init()) {
        Runnable->Run();
      }
      Runnable->Exit();
    });
    return Made;
  }
  void WaitForCompletion() {
    if (Thread.joinable()) Thread.join();
  }
  ~FRunnableThread() { WaitForCompletion(); }

 private:
  std::thread Thread;
};

class IModuleInterface {
 public:
  virtual ~IModuleInterface() = default;
};
class FDefaultModuleImpl : public IModuleInterface {};
#define IMPLEMENT_MODULE(Class, Name) \
  extern "C" IModuleInterface* InitializeModule##Name() { return new Class(); }
