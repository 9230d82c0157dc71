// The cueing parameters: their defaults and the ranges a host may set.
#pragma once

#include "kelma.h"

namespace KELMASDK {

inline constexpr double kStandardGravity = 9.80665;
inline constexpr double kPi = 3.14159265358979323846;

// The documented defaults (docs/cueing.md).
kelma_cueing DefaultCueing() noexcept;

// The parameters as a host passed them: sizeof(kelma_cueing), or KELMA_CUEING_SIZE_1 (the first
// layout), whose later fields are taken from `rest`. False for null or another size; the values
// are not checked.
bool CueingIn(const kelma_cueing* from, const kelma_cueing& rest, kelma_cueing& out) noexcept;
// Writes `from` into `to` up to its size (either layout); false for null or another size.
bool CueingOut(const kelma_cueing& from, kelma_cueing* to) noexcept;

// The name of the first field whose value is out of its range or not finite, or null when
// every field may be used. The size must be checked by the caller.
const char* InvalidCueingField(const kelma_cueing& parameters) noexcept;

}  // namespace KELMASDK
