// Waiting for a condition with a deadline: the tests' one way to wait for an event.
#pragma once

#include <chrono>
#include <thread>

namespace KELMASDK::test_support {

using namespace std::chrono_literals;

// True once `condition()` holds, tried every 2 ms; false when `limit` passed first.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace KELMASDK::test_support
