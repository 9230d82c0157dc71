// The user's lasting settings folder, which a restart or a disk clean-up does not empty, and
// the few file operations that keep a profile in it.
#pragma once

#include <string>

namespace KELMASDK::platform {

// "<settings folder>/kelma/profiles" as a UTF-8 path without a trailing separator:
// %APPDATA%\kelma\profiles on Windows; $XDG_CONFIG_HOME/kelma/profiles (an absolute
// XDG_CONFIG_HOME only), else $HOME/.config/kelma/profiles elsewhere. Empty when the system
// names no such folder.
std::string LastingProfileFolder();

// Creates the folder at the UTF-8 path and every missing folder above it (on POSIX readable and
// writable by this user alone). "" when the folder exists afterwards, else why not.
std::string MakeFolders(const std::string& path);

// Writes the bytes to a new file at the UTF-8 path (on POSIX readable by this user alone): an
// existing file is replaced only when `replace` is set, and a final symbolic link is never
// followed. The bytes go to a temporary file beside it first, so that a reader never meets half
// a file. "" when written, else why not.
std::string WriteWholeFile(const std::string& path, const std::string& bytes, bool replace);

}  // namespace KELMASDK::platform
