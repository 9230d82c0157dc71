// The user's temporary folder and the small files the library keeps in it. Paths are UTF-8
// (POSIX: the system's bytes as they are).
#pragma once

#include <optional>
#include <string>

namespace KELMASDK::platform {

// The path separator that ends every folder name of this system.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The user's temporary folder with its trailing separator; empty when the system gives none.
std::string TempFolder();

// The whole content of the file, or none when it cannot be opened.
std::optional<std::string> ReadSmallFile(const std::string& path);

// Creates the file's folder and that folder's parent (one level each; existing ones are
// fine) and replaces the file's content with the bytes. Failures are silent.
void WriteSmallFile(const std::string& path, const std::string& bytes);

// Removes the file (not a folder): 1 when it was removed, 0 when there was none, -1 when it
// could not be removed.
int RemoveSmallFile(const std::string& path);

}  // namespace KELMASDK::platform
