// The seat calls for tools: which links a seat may use, the virtual controller, and the replay
// of recorded cycles.
#include <exception>
#include <memory>

#include "api/seat_handle.h"
#include "engine/client_operations.h"
#include "log/log.h"
#include "log/seat_log.h"
#include "protocol/controller_models.h"
#include "protocol/virtual_controller.h"

namespace {

bool IsOpen(const kelma_seat& seat) noexcept {
  return seat.context->exchange->updateThread.joinable() ||
         seat.context->exchange->updateThreadId.load() == std::this_thread::get_id();
}

// Runs `change` on the closed seat's environment; the answer of a choice call.
template <typename Change>
int ChangeClosed(kelma_seat* seat, Change&& change) {
  if (seat == nullptr) {
    return KELMA_SEAT_NO_INSTANCE;
  }
  try {
    const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
    const std::lock_guard<std::mutex> guard(seat->lifecycle);
    if (IsOpen(*seat)) {
      KELMASDK::Debug::Log("A seat cannot be chosen while it is open.");
      return KELMA_SEAT_IS_OPEN;
    }
    change(seat->context->environment);
    return 0;
  } catch (const std::exception&) {
    return KELMA_SEAT_BAD_ARGUMENT;
  }
}

// The link a LAN-only seat has in place of the serial ports: no controller on it.
constexpr int32_t kNoController = -1;

}  // namespace

KELMA_EXTERN_C int kelma_seat_select_links(kelma_seat* seat, int links) {
  if (seat != nullptr && links != KELMA_LINKS_SERIAL && links != KELMA_LINKS_LAN &&
      links != (KELMA_LINKS_SERIAL | KELMA_LINKS_LAN)) {
    return KELMA_SEAT_BAD_ARGUMENT;
  }
  return ChangeClosed(seat, [seat, links](KELMASDK::Environment& environment) {
    environment.lanLink = (links & KELMA_LINKS_LAN) != 0;
    seat->serialLinks = (links & KELMA_LINKS_SERIAL) != 0;
    if (seat->virtualModel < 0) {
      environment.makeBridge = nullptr;
      if (!seat->serialLinks) {
        environment.makeBridge = [] {
          return std::make_shared<KELMASDK::VirtualController>(kNoController);
        };
      }
    }
  });
}

KELMA_EXTERN_C int kelma_seat_select_virtual(kelma_seat* seat, int model) {
  bool known = model == -1;
  for (const KELMASDK::ControllerModel& row : KELMASDK::kControllerModels) {
    known = known || (row.deviceModel >= 0 && row.deviceModel == model);
  }
  if (seat != nullptr && !known) {
    return KELMA_SEAT_BAD_ARGUMENT;
  }
  return ChangeClosed(seat, [seat, model](KELMASDK::Environment& environment) {
    seat->virtualModel = model;
    if (model >= 0) {
      environment.makeBridge = [model] {
        return std::make_shared<KELMASDK::VirtualController>(model);
      };
    } else if (seat->serialLinks) {
      environment.makeBridge = nullptr;
    } else {
      environment.makeBridge = [] {
        return std::make_shared<KELMASDK::VirtualController>(kNoController);
      };
    }
  });
}

KELMA_EXTERN_C bool kelma_seat_packet_waiting(kelma_seat* seat) {
  return seat != nullptr && seat->context->exchange->newData.load();
}

KELMA_EXTERN_C int kelma_seat_write_record(kelma_seat* seat, const kelma_record* record) {
  if (seat == nullptr || record == nullptr || record->size != sizeof(kelma_record)) {
    return -1;
  }
  KELMASDK::ClientContext& context = *seat->context;
  KELMASDK::SetAxisProcessingMode(context, (record->flags & KELMA_RECORD_AXIS_PROCESSING) != 0);
  const bool origin = (record->flags & (KELMA_RECORD_ORIGIN_MODE | KELMA_RECORD_PARKED)) != 0;
  if (context.originMode.load() != origin) {
    KELMASDK::StoreOriginMode(context, origin);
  }
  _kelma_data_packet packet = record->packet;
  if ((record->flags & KELMA_RECORD_GENTLE_RESUME) != 0) {
    packet.speedAxis123 = packet.speedAxis4 = KELMA_ORIGIN_SPEED;
    packet.accelAxis123 = packet.accelAxis4 = KELMA_ORIGIN_ACCEL;
  }
  return KELMASDK::Write(context, &packet);
}
