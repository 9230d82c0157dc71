#include "engine/client_context.h"

#include "engine/local_channel.h"

namespace KELMASDK {

ClientContext::ClientContext(Environment env)
    : exchange(std::make_unique<PacketExchange>()), environment(std::move(env)) {}

ClientContext::~ClientContext() = default;

}  // namespace KELMASDK
