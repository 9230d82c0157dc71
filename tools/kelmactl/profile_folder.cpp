// kelmactl profile install and list.
#include "profile_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "console.h"
#include "kelma.h"

namespace kelmactl {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Folder() {
  std::string folder(1024, '\0');
  int length = kelma_profile_folder(folder.data(), static_cast<int>(folder.size()));
  if (length >= static_cast<int>(folder.size())) {
    folder.assign(static_cast<std::size_t>(length) + 1, '\0');
    length = kelma_profile_folder(folder.data(), static_cast<int>(folder.size()));
  }
  if (length < 0) {
    throw Failure("this system names no settings folder for the profiles (neither " +
                  std::string("XDG_CONFIG_HOME nor HOME, or APPDATA on Windows, is set)"));
  }
  folder.resize(static_cast<std::size_t>(length));
  return folder;
}

// "" when valid, else the reason with its line and key.
std::string Refusal(const std::string& path) {
  char message[512] = {};
  return kelma_profile_check(path.c_str(), message, sizeof message) == 0 ? std::string() : message;
}

// Makes the folder and those above it that are missing, each for this user alone.
void MakeFolder(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path part = folder; !part.empty() && !fs::exists(part, error);
       part = part.parent_path()) {
    missing.push_back(part);
    if (part == part.parent_path()) {
      break;
    }
  }
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    if (!fs::create_directory(*part, error) && error) {
      throw Failure("the profiles folder " + Utf8(*part) +
                    " cannot be created: " + error.message());
    }
    fs::permissions(*part, fs::perms::owner_all, fs::perm_options::replace, error);
  }
  if (!fs::is_directory(folder, error)) {
    throw Failure("the profiles folder " + Utf8(folder) + " is not a folder");
  }
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw Failure("cannot read " + Utf8(path));
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes to a file beside the target first, then renamed onto it: a seat that opens meanwhile
// reads the old profile or the new one, never half of one.
void WriteFile(const fs::path& target, const std::string& bytes) {
  fs::path temporary = target;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw Failure("cannot write " + Utf8(temporary) + " (is the profiles folder writable?)");
    }
  }
  std::error_code error;
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, error);
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw Failure("cannot write " + Utf8(target) + ": " + error.message());
  }
}

}  // namespace

std::string ProgramProfileName(const std::string& program) {
  std::string name = program;
  if (name.size() > 4) {
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (end == ".exe") {
      name.resize(name.size() - 4);
    }
  }
  if (name.empty() || name == "." || name == "..") {
    throw UsageError("--program names a program, e.g. game or game.exe, not \"" + program + "\"");
  }
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') {
      throw UsageError("--program is the program's file name without its folder (\"" + program +
                       "\" has one)");
    }
    if (byte < 0x20 || byte == 0x7F || std::string_view("<>:\"|?*").find(c) != std::string::npos) {
      throw UsageError("--program \"" + program +
                       "\" holds a character that a file name cannot hold (<>:\"|?* or a "
                       "control character)");
    }
  }
  if (name.back() == '.' || name.back() == ' ' || name.front() == ' ') {
    throw UsageError("--program \"" + program +
                     "\" may not begin with a blank nor end in a blank or a full stop");
  }
  return name;
}

int InstallProfile(Arguments& args) {
  const std::optional<std::string> program = args.Option("--program");
  const bool force = args.Flag("--force");
  const std::string file = args.One("the profile FILE");
  const std::string name = program ? ProgramProfileName(*program) : std::string("default");
  // Read once: the check and the copy are of the same bytes.
  const std::string bytes = ReadAll(PathOf(file));
  if (const std::string why = Refusal(file); !why.empty()) {
    std::cout << "The profile " << file << " is refused: " << why << ". Nothing was installed.\n";
    return kExitFailure;
  }
  const fs::path folder = PathOf(Folder());
  const fs::path target = folder / PathOf(name + ".json");
  std::error_code error;
  if (!force && fs::exists(fs::symlink_status(target, error))) {
    throw Failure(Utf8(target) + " exists (--force replaces it)");
  }
  MakeFolder(folder);
  WriteFile(target, bytes);
  std::cout << "installed " << file << " as " << Utf8(target) << ": "
            << (program ? "a program named " + name + " takes it at open"
                        : std::string("every program without a profile of its own takes it"))
            << ".\n";
  return kExitOk;
}

int ListProfiles(Arguments& args) {
  args.Done();
  const fs::path folder = PathOf(Folder());
  std::cout << "profiles folder: " << Utf8(folder) << "\n";
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json") {
      files.push_back(it->path());
    }
  }
  if (files.empty()) {
    std::cout << "no profiles (kelmactl profile install FILE --program NAME adds one)\n";
    return kExitOk;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string stem = Utf8(path.stem());
    const std::string why = Refusal(Utf8(path));
    std::cout << "  " << Utf8(path.filename()) << "  "
              << (stem == "default" ? "every program without its own" : "the program " + stem)
              << (why.empty() ? std::string() : "  refused: " + why) << "\n";
  }
  return kExitOk;
}

}  // namespace kelmactl
