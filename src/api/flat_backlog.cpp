// The flat twins of the backlog functions; they need no instance.
#include <exception>

#include "kelma.h"
#include "log/log.h"

KELMA_EXTERN_C const char* kelmaGetBackLog(void) {
  try {
    return KELMASDK::Debug::GetBackLog();
  } catch (const std::exception&) {
    // Out of memory for the copy: an empty text rather than an exception across the boundary.
    return "";
  }
}

KELMA_EXTERN_C unsigned int kelmaGetBackLogSize(void) { return KELMASDK::Debug::GetBackLogSize(); }

KELMA_EXTERN_C void kelmaClearBackLog(void) { KELMASDK::Debug::ClearBackLog(); }

KELMA_EXTERN_C void kelma_set_log_callback(kelma_log_callback callback, void* user) {
  KELMASDK::logging::SetLibraryCallback(callback, user);
}
