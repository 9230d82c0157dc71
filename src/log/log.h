// The library's own way to log: every message goes to the library-wide backlog, to the
// library-wide log callback, and to the seat whose thread logs it (log/seat_log.h).
#pragma once

#include <string>

#if defined(_WIN32)
#define KELMA_LOG_API __declspec(dllexport)
#else
#define KELMA_LOG_API __attribute__((visibility("default")))
#endif

namespace KELMASDK::Debug {

// The same functions as the public header's: one message each, all three alike.
KELMA_LOG_API void Log(std::string message);
KELMA_LOG_API void LogWarning(std::string message);
KELMA_LOG_API void LogError(std::string message);

}  // namespace KELMASDK::Debug

namespace KELMASDK::logging {

// Receives each message as it is logged, on the thread that logged it; `user` as it was set.
using Callback = void (*)(const char* message, void* user);

// The library-wide callback, for every message of every seat; null removes it. Once this
// returns, a call that had begun before may still be running on another thread.
void SetLibraryCallback(Callback callback, void* user) noexcept;

}  // namespace KELMASDK::logging

#undef KELMA_LOG_API
