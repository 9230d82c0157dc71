// The status a host reads without waiting for the update thread.
#pragma once

#include <cstddef>

#include "engine/client_context.h"

namespace KELMASDK {

// -1 before Open; Running (7) while the start-up runs; else what the context's link reports (the
// connection's state; Running in LAN mode).
int QueryState(const ClientContext& context) noexcept;
// True before the connection exists and in LAN mode; else whether the start-up did not fail
// (the state is above Initial).
bool QueryRunning(const ClientContext& context) noexcept;
// The extended status of the last status line, sign kept; 0 before the connection exists.
int QueryStatusEXT4(const ClientContext& context) noexcept;
// Copies the controller's serial number, cut to size - 1 characters, zero-terminated.
void CopySerialNumber(const ClientContext& context, char* buffer, std::size_t size) noexcept;

}  // namespace KELMASDK
