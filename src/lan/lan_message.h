// The JSON texts of the LAN motion messages, built from a limited and mixed packet.
#pragma once

#include <optional>
#include <string>

#include "kelma.h"

namespace KELMASDK {

// The 20-member message of four-axis and six-axis units. No text when a number member is NaN
// or infinite.
std::optional<std::string> BuildFullMessage(const _kelma_data_packet& packet, bool axisProcessing,
                                            bool originMode);

// The 4-member message of a BRUMLEX unit. No text when a number member is NaN or infinite.
std::optional<std::string> BuildShortMessage(const _kelma_data_packet& packet);

}  // namespace KELMASDK
