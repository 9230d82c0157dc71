// A host thread that keeps writing new motion packets to a KELMA object.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/client_context.h"

namespace KELMASDK::bench {

enum class Pace { EveryMillisecond, AsFastAsPossible };

// The packets carry actuator targets that move with time (axis processing must be off), so
// every cycle sends a new position. With `changingSpeed` the speed moves too, so every cycle
// also sends a new speed and acceleration command.
class MotionWriter {
 public:
  MotionWriter(ClientContext& context, Pace pace, bool changingSpeed);
  ~MotionWriter();
  MotionWriter(const MotionWriter&) = delete;
  MotionWriter& operator=(const MotionWriter&) = delete;

  uint64_t Writes() const { return writes_.load(); }

 private:
  void Run();

  ClientContext& context_;
  const Pace pace_;
  const bool changingSpeed_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> writes_{0};
  std::thread thread_;
};

}  // namespace KELMASDK::bench
