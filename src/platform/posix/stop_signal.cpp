#include "platform/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace KELMASDK::platform {

StopSignal::StopSignal() noexcept {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  handle_ = fd < 0 ? kNoStopSignal : fd;
}

StopSignal::~StopSignal() {
  if (handle_ != kNoStopSignal) {
    close(static_cast<int>(handle_));
  }
}

// The counter is readable (POLLIN) while it is not 0.
void StopSignal::Raise() noexcept {
  if (handle_ != kNoStopSignal) {
    const eventfd_t one = 1;
    [[maybe_unused]] const ssize_t written = write(static_cast<int>(handle_), &one, sizeof(one));
  }
}

void StopSignal::Clear() noexcept {
  if (handle_ != kNoStopSignal) {
    eventfd_t count = 0;
    [[maybe_unused]] const ssize_t got = read(static_cast<int>(handle_), &count, sizeof(count));
  }
}

}  // namespace KELMASDK::platform
