#include "engine/packet_exchange.h"

#include <cstring>

namespace KELMASDK {
namespace {

inline void SpinWaitHint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

_kelma_data_packet InitialPacket() noexcept {
  _kelma_data_packet packet{};
  packet.axis1 = packet.axis2 = packet.axis3 = 0.5F;
  packet.axis4 = packet.axis5 = packet.axis6 = 0.5F;
  packet.speedAxis123 = 1.0F;
  packet.accelAxis123 = 0.5F;
  packet.speedAxis4 = 1.0F;
  packet.accelAxis4 = 0.5F;
  packet.rotationMR = 1.0F;
  packet.gravityMR = 1.0F;
  return packet;
}

PacketExchange::PacketExchange() noexcept : slot{} { StoreSlot(InitialPacket()); }

void PacketExchange::AcquireSlot() noexcept {
  unsigned pauses = 1;
  while (slotLock.exchange(1, std::memory_order_acquire) != 0) {
    // Back off with 1, 2, 4, ... 64 pause hints while another thread copies.
    while (slotLock.load(std::memory_order_relaxed) != 0) {
      for (unsigned i = 0; i < pauses; ++i) {
        SpinWaitHint();
      }
      if (pauses < 64) {
        pauses *= 2;
      }
    }
  }
}

void PacketExchange::ReleaseSlot() noexcept { slotLock.store(0, std::memory_order_release); }

void PacketExchange::StoreSlot(const _kelma_data_packet& packet) noexcept {
  AcquireSlot();
  std::memcpy(&slot, &packet, sizeof(slot));
  ReleaseSlot();
}

void PacketExchange::LoadSlot(_kelma_data_packet& packet) noexcept {
  AcquireSlot();
  std::memcpy(&packet, &slot, sizeof(slot));
  ReleaseSlot();
}

void PacketExchange::Wake() noexcept { wakeUp.Bump(); }

bool PacketExchange::WaitForWorkUntil(std::unique_lock<std::mutex>& lock,
                                      int64_t deadlineNs) noexcept {
  for (;;) {
    // Read the counter before the flags: a flag set after this test changes the counter, and
    // the wait below then returns at once.
    const uint32_t seen = wakeUp.Read();
    if (WorkWaits()) {
      return true;
    }
    lock.unlock();
    const bool changed = wakeUp.WaitForChange(seen, deadlineNs);
    lock.lock();
    if (!changed) {
      // A Write that came with the deadline still counts as work.
      return WorkWaits();
    }
  }
}

TakeResult PacketExchange::TakeLatest(std::unique_lock<std::mutex>& lock,
                                      _kelma_data_packet& packet, int64_t deadlineNs) noexcept {
  if (!WaitForWorkUntil(lock, deadlineNs)) {
    return TakeResult::DeadlinePassed;
  }
  if (stopRequested.load()) {
    return TakeResult::Stop;
  }
  newData.store(false);
  LoadSlot(packet);
  return TakeResult::Packet;
}

}  // namespace KELMASDK
