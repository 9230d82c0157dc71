/*
 * Feeds a client object from its own thread with packets computed from the time since the thread
 * started, not from a write count, so the targets move at the same speed at either pace.
 * Construction starts the writing, and destruction stops and joins it, so the context must outlive
 * the writer.
 */
#include "motion_writer.h"

#include <chrono>

#include "engine/client_operations.h"
#include "engine/packet_exchange.h"

namespace KELMASDK::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A wire value from 3 to 242 (inside the 0.01 to 0.99 limits) that steps every 0.25 ms and
// repeats every 60 ms. Cycles come 5 to 12 ms apart, so two cycles never see the same value.
float MovingValue(Clock::duration sinceStart, int offset) {
  const auto step = std::chrono::duration_cast<std::chrono::microseconds>(sinceStart).count() / 250;
  const int code = 3 + static_cast<int>((step + offset) % 240);
  return static_cast<float>(code) / 255.0F;
}

_kelma_data_packet PacketAt(Clock::duration sinceStart, bool changingSpeed) {
  _kelma_data_packet packet = InitialPacket();
  float* axes[] = {&packet.axis1, &packet.axis2, &packet.axis3,
                   &packet.axis4, &packet.axis5, &packet.axis6};
  int offset = 0;
  for (float* axis : axes) {
    *axis = MovingValue(sinceStart, offset);
    // 40 steps put each axis 10 ms ahead of the one before; at step 239 the second axis has
    // wrapped to code 3 + 279 % 240 = 42.
    offset += 40;
  }
  packet.speedAxis123 = changingSpeed ? MovingValue(sinceStart, 120) : 0.5F;
  packet.accelAxis123 = 0.5F;
  return packet;
}

}  // namespace

// thread_ is the last member, so the flag and counter that Run uses exist before it starts.
MotionWriter::MotionWriter(ClientContext& context, Pace pace, bool changingSpeed)
    : context_(context), pace_(pace), changingSpeed_(changingSpeed), thread_([this] { Run(); }) {}

MotionWriter::~MotionWriter() {
  stop_.store(true);
  thread_.join();
}

void MotionWriter::Run() {
  const Clock::time_point start = Clock::now();
  Clock::time_point next = start;
  while (!stop_.load(std::memory_order_relaxed)) {
    const _kelma_data_packet packet = PacketAt(Clock::now() - start, changingSpeed_);
    Write(context_, &packet);
    writes_.fetch_add(1, std::memory_order_relaxed);
    if (pace_ == Pace::EveryMillisecond) {
      // Advancing the deadline itself, not the current time, keeps delays from adding up; after a
      // late wake-up the next writes catch up.
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  }
}

}  // namespace KELMASDK::bench
