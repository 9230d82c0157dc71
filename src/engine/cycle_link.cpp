#include "engine/cycle_link.h"

#include "engine/client_context.h"

namespace KELMASDK {
namespace {

// A serial controller first; a LAN unit when none came up.
constexpr const CycleLink* kStartUpOrder[] = {&kSerialLink, &kLanLink};

}  // namespace

std::span<const CycleLink* const> StartUpLinks() noexcept { return kStartUpOrder; }

const CycleLink& LinkOf(const ClientContext& context) noexcept { return *context.link.load(); }

}  // namespace KELMASDK
