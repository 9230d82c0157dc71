// The library's own way to log: every message goes to the library-wide backlog, to the
// library-wide log callback, and to the seat whose thread logs it (log/seat_log.h).
#pragma once

#include <string>

#include "kelma.h"

#if defined(_WIN32)
#define KELMA_LOG_API __declspec(dllexport)
#else
#define KELMA_LOG_API __attribute__((visibility("default")))
#endif

namespace KELMASDK::Debug {

// The same functions as the public header's: one message each, the same text in the backlog
// from all three; a level callback receives the level (information, warning, error).
KELMA_LOG_API void Log(std::string message);
KELMA_LOG_API void LogWarning(std::string message);
KELMA_LOG_API void LogError(std::string message);
// A message for the debug level: texts a device sent, logged unchanged.
void LogDebug(std::string message);

}  // namespace KELMASDK::Debug

namespace KELMASDK::logging {

// Receives each message as it is logged, on the thread that logged it; `user` as it was set.
using Callback = void (*)(const char* message, void* user);

// The library-wide callback, for every message of every seat; null removes it. Once this
// returns, a call that had begun before may still be running on another thread.
void SetLibraryCallback(Callback callback, void* user) noexcept;

// The same with each message's level (KELMA_LOG_*) and the seat it belongs to (null for none).
using LevelCallback = kelma_log_level_callback;
void SetLibraryLevelCallback(LevelCallback callback, void* user) noexcept;

}  // namespace KELMASDK::logging

#undef KELMA_LOG_API
