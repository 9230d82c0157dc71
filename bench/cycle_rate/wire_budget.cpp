/*
 * Turns bytes into wire time and a rate: 23 bytes take about 2 ms, allowing about 143 cycles per
 * second.
 */
#include "wire_budget.h"

namespace KELMASDK::bench {

double WireSeconds(std::size_t bytes) { return static_cast<double>(bytes) * kBitsPerByte / kBaud; }

std::size_t ExchangeBytes(const std::string& command, const std::string& statusLine) {
  return command.size() + statusLine.size();
}

double CycleLimit(double wireSeconds) { return 1.0 / (kCyclePauseS + wireSeconds); }

}  // namespace KELMASDK::bench
