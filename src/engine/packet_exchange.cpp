#include "engine/packet_exchange.h"

#include <cstring>

namespace KELMASDK {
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

void PacketExchange::StoreSlot(const _kelma_data_packet& packet) noexcept {
  slotLock.Acquire();
  std::memcpy(&slot, &packet, sizeof(slot));
  slotLock.Release();
}

void PacketExchange::LoadSlot(_kelma_data_packet& packet) noexcept {
  slotLock.Acquire();
  std::memcpy(&packet, &slot, sizeof(slot));
  slotLock.Release();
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
