// The seat handles: one context each, with the operations of the class. No exception leaves
// these functions.
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "api/seat_handle.h"
#include "engine/client_operations.h"
#include "engine/profile_operations.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "log/log.h"
#include "log/seat_log.h"
#include "serial/port_discovery.h"

using KELMASDK::ClientContext;

namespace {

std::atomic<uint32_t> handlesMade{0};

bool OnUpdateThread(const kelma_seat& seat) noexcept {
  return seat.context->exchange->updateThreadId.load() == std::this_thread::get_id();
}

bool IsOpen(const kelma_seat& seat) noexcept {
  return seat.context->exchange->updateThread.joinable();
}

// The name that "{serial}" and "{port}" in KELMA_RECORD stand for.
std::string RecordingName(const KELMASDK::Environment& environment, uint32_t number) {
  if (!environment.serialNumber.empty()) {
    return environment.serialNumber;
  }
  if (!environment.portName.empty()) {
    return environment.portName;
  }
  return "seat" + std::to_string(number);
}

// KELMA_RECORD with the seat's name in its placeholders (a file that another recorder of this
// process writes is refused when the recording starts).
void UseRecordingVariable(kelma_seat& seat) {
  ClientContext* context = seat.context;
  const std::string name = RecordingName(context->environment, seat.number);
  context->environment.recordingPath = [name] {
    const char* variable = std::getenv("KELMA_RECORD");
    if (variable == nullptr || *variable == '\0') {
      return std::string();
    }
    return KELMASDK::ResolveRecordingPath(variable, name);
  };
}

int Choose(kelma_seat* seat, const char* text, bool serial) {
  if (seat == nullptr) {
    return KELMA_SEAT_NO_INSTANCE;
  }
  try {
    const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
    if (OnUpdateThread(*seat)) {
      KELMASDK::Debug::Log("A seat cannot be chosen while it is open.");
      return KELMA_SEAT_IS_OPEN;
    }
    const std::lock_guard<std::mutex> guard(seat->lifecycle);
    if (IsOpen(*seat)) {
      KELMASDK::Debug::Log("A seat cannot be chosen while it is open.");
      return KELMA_SEAT_IS_OPEN;
    }
    const std::string name = text != nullptr ? text : "";
    if (!name.empty()) {
      if (const char* fault =
              serial ? KELMASDK::SerialNumberFault(name) : KELMASDK::PortNameFault(name)) {
        KELMASDK::Debug::Log(fault);
        return KELMA_SEAT_BAD_ARGUMENT;
      }
    }
    const std::string key = name.empty() ? std::string() : (serial ? "serial:" : "port:") + name;
    if (!seat->choice.Choose(key)) {
      KELMASDK::Debug::Log((serial ? "The seat with serial number " : "The seat on port ") + name +
                           " is chosen by another handle already.");
      return KELMA_SEAT_TAKEN;
    }
    KELMASDK::Environment& environment = seat->context->environment;
    environment.serialNumber = serial ? name : std::string();
    environment.portName = serial ? std::string() : name;
    environment.portFileName =
        serial && !name.empty() ? KELMASDK::PortFileNameFor(name) : KELMASDK::kDefaultPortFileName;
    UseRecordingVariable(*seat);
    return 0;
  } catch (const std::exception&) {
    return KELMA_SEAT_BAD_ARGUMENT;
  }
}

int OpenSeat(kelma_seat* seat, bool background) {
  if (seat == nullptr || OnUpdateThread(*seat)) {
    return -1;
  }
  try {
    const std::lock_guard<std::mutex> guard(seat->lifecycle);
    if (IsOpen(*seat)) {
      return -1;
    }
    seat->publishedAtOpen.store(seat->context->links.serial.connectionsPublished.load());
    seat->background.store(background);
    return background ? KELMASDK::OpenInBackground(*seat->context) : KELMASDK::Open(*seat->context);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

kelma_seat::kelma_seat() : context(new ClientContext()), number(++handlesMade) {
  context->log.SetOwner(this);
}

kelma_seat::~kelma_seat() { KELMASDK::Destroy(context); }

KELMA_EXTERN_C kelma_seat* kelma_seat_create(void) {
  try {
    auto seat = std::make_unique<kelma_seat>();
    UseRecordingVariable(*seat);
    return seat.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

KELMA_EXTERN_C void kelma_seat_destroy(kelma_seat* seat) { delete seat; }

KELMA_EXTERN_C int kelma_seat_select_serial(kelma_seat* seat, const char* serial_number) {
  return Choose(seat, serial_number, true);
}

KELMA_EXTERN_C int kelma_seat_select_port(kelma_seat* seat, const char* port_name) {
  return Choose(seat, port_name, false);
}

KELMA_EXTERN_C int kelma_seat_open(kelma_seat* seat) { return OpenSeat(seat, false); }

KELMA_EXTERN_C int kelma_seat_open_async(kelma_seat* seat) { return OpenSeat(seat, true); }

KELMA_EXTERN_C int kelma_seat_close(kelma_seat* seat) {
  if (seat == nullptr) {
    return -1;
  }
  try {
    if (OnUpdateThread(*seat)) {
      // Requests the stop and throws: the thread cannot wait for itself.
      return KELMASDK::Close(*seat->context);
    }
    const std::lock_guard<std::mutex> guard(seat->lifecycle);
    return KELMASDK::Close(*seat->context);
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_seat_write(kelma_seat* seat, const _kelma_data_packet* packet) {
  return seat != nullptr ? KELMASDK::Write(*seat->context, packet) : -1;
}

KELMA_EXTERN_C void kelma_seat_set_origin_mode(kelma_seat* seat, bool on) {
  if (seat != nullptr) {
    KELMASDK::SetOriginMode(*seat->context, on);
  }
}

KELMA_EXTERN_C bool kelma_seat_get_origin_mode(kelma_seat* seat) {
  return seat != nullptr && seat->context->originMode.load();
}

KELMA_EXTERN_C void kelma_seat_set_axis_processing_mode(kelma_seat* seat, bool on) {
  if (seat != nullptr) {
    KELMASDK::SetAxisProcessingMode(*seat->context, on);
  }
}

KELMA_EXTERN_C bool kelma_seat_get_axis_processing_mode(kelma_seat* seat) {
  return seat != nullptr && seat->context->axisProcessing.load();
}

KELMA_EXTERN_C int kelma_seat_get_state(kelma_seat* seat) {
  if (seat == nullptr) {
    return -1;
  }
  if (seat->background.load() && seat->context->running.load() &&
      seat->context->links.serial.connectionsPublished.load() == seat->publishedAtOpen.load()) {
    return KELMA_STATE_INITIAL;
  }
  return KELMASDK::QueryState(*seat->context);
}

KELMA_EXTERN_C int kelma_seat_get_status_ext4(kelma_seat* seat) {
  return seat != nullptr ? KELMASDK::QueryStatusEXT4(*seat->context) : 0;
}

KELMA_EXTERN_C const char* kelma_seat_get_version(kelma_seat* seat) {
  return seat != nullptr ? KELMA_VERSION_STRING : "";
}

KELMA_EXTERN_C bool kelma_seat_is_running(kelma_seat* seat) {
  return seat == nullptr || KELMASDK::QueryRunning(*seat->context);
}

KELMA_EXTERN_C const char* kelma_seat_get_serial_number(kelma_seat* seat) {
  thread_local char buffer[64];
  buffer[0] = '\0';
  if (seat != nullptr) {
    KELMASDK::CopySerialNumber(*seat->context, buffer, sizeof(buffer));
  }
  return buffer;
}

KELMA_EXTERN_C int kelma_seat_set_callback_update_function(kelma_seat* seat,
                                                           void (*callback)(void)) {
  if (seat == nullptr) {
    return -1;
  }
  try {
    KELMASDK::SetCallbackUpdateFunction(*seat->context, callback);
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

KELMA_EXTERN_C int kelma_seat_set_host_timeout(kelma_seat* seat, int milliseconds) {
  return seat != nullptr ? KELMASDK::SetHostTimeout(*seat->context, milliseconds) : -1;
}

KELMA_EXTERN_C int kelma_seat_get_host_timeout(kelma_seat* seat) {
  return seat != nullptr ? KELMASDK::GetHostTimeout(*seat->context) : 0;
}

KELMA_EXTERN_C bool kelma_seat_is_parked(kelma_seat* seat) {
  return seat != nullptr && KELMASDK::IsParked(*seat->context);
}

KELMA_EXTERN_C void kelma_seat_set_reconnect(kelma_seat* seat, bool on) {
  if (seat != nullptr) {
    KELMASDK::SetReconnect(*seat->context, on);
  }
}

KELMA_EXTERN_C bool kelma_seat_get_reconnect(kelma_seat* seat) {
  return seat != nullptr && KELMASDK::GetReconnect(*seat->context);
}

KELMA_EXTERN_C bool kelma_seat_is_ready(kelma_seat* seat) {
  return seat != nullptr && KELMASDK::IsReady(*seat->context);
}

KELMA_EXTERN_C int kelma_seat_start_recording(kelma_seat* seat, const char* path) {
  if (seat == nullptr || path == nullptr) {
    return -1;
  }
  try {
    const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
    return seat->context->recorder.Start(path);
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_seat_stop_recording(kelma_seat* seat) {
  if (seat == nullptr) {
    return -1;
  }
  const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
  return seat->context->recorder.Stop();
}

KELMA_EXTERN_C int kelma_seat_load_profile(kelma_seat* seat, const char* path) {
  if (seat == nullptr || path == nullptr) {
    return -1;
  }
  try {
    const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
    return KELMASDK::LoadProfile(*seat->context, path);
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C const char* kelma_seat_get_backlog(kelma_seat* seat) {
  thread_local std::unique_ptr<char[]> copy;
  if (seat == nullptr) {
    return "";
  }
  try {
    copy = seat->context->log.Text();
  } catch (const std::exception&) {
    return "";
  }
  return copy.get();
}

KELMA_EXTERN_C unsigned int kelma_seat_get_backlog_size(kelma_seat* seat) {
  return seat != nullptr ? seat->context->log.Size() : 0;
}

KELMA_EXTERN_C void kelma_seat_clear_backlog(kelma_seat* seat) {
  if (seat != nullptr) {
    seat->context->log.Clear();
  }
}

KELMA_EXTERN_C int kelma_seat_set_log_callback(kelma_seat* seat, kelma_log_callback callback,
                                               void* user) {
  if (seat == nullptr) {
    return -1;
  }
  seat->context->log.SetCallback(callback, user);
  return 0;
}
