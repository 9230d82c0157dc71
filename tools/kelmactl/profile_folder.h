// kelmactl profile install and list: the user's lasting profiles folder, through the public
// header only.
#pragma once

#include <string>

#include "cli.h"

namespace kelmactl {

// The profile's base name for a program given as "game" or "game.exe" (any case of ".exe"):
// "game". A name with a folder, a character that a file name cannot hold on Windows or POSIX,
// or none at all is a usage error.
std::string ProgramProfileName(const std::string& program);

// kelmactl profile install FILE [--program NAME] [--force]
int InstallProfile(Arguments& args);
// kelmactl profile list
int ListProfiles(Arguments& args);

}  // namespace kelmactl
