// kelmactl simulate --game NAME: a recorded-looking drive sent in a game's own UDP format to a
// port on 127.0.0.1, so that play can be tried without the game.
#pragma once

#include <string>

#include "cli.h"

namespace kelmactl {

int SimulateGame(const std::string& name, Arguments& args);

}  // namespace kelmactl
