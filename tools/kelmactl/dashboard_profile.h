// The dashboard's edits of a profile file (docs/profiles.md): one key at a time, checked
// against the key's range, written whole to a temporary file that is then renamed over the
// profile, so that the library's live reload never reads half a file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelmactl {

// One key the page can set, by its dotted name ("inputs.roll.gain", "cueing.workspace.3").
struct ProfileKey {
  std::string name;
  bool isSwitch = false;  // true/false instead of a number
  double low = 0;
  double high = 0;
  bool lowExcluded = false;  // "above 0"
  double byDefault = 0;      // for a choice: the index of its default among `choices`
  // A choice ("cueing.mode"): one of these texts instead of a number; empty for the others.
  std::vector<std::string> choices = {};
};

// A path as UTF-8 text.
std::string Utf8(const std::filesystem::path& path);

// Every key the page shows, in the page's order.
const std::vector<ProfileKey>& ProfileKeys();

// An answer to the page: the HTTP status (200, or 4xx) and a sentence for the person.
struct ProfileAnswer {
  int status = 200;
  std::string message;
};

class ProfileFile {
 public:
  explicit ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& Path() const { return path_; }

  // A JSON object {"path": ..., "values": {key: value}} with every key of ProfileKeys(), the
  // defaults for the ones the file leaves out, in `json`.
  ProfileAnswer Values(std::string& json) const;
  // Sets one key: `value` is the request's JSON value (a number, or true/false for a switch).
  ProfileAnswer Set(const std::string& key, const std::string& valueJson);
  // Writes the profile as it is now under NAME.json in the same folder; never replaces a file.
  ProfileAnswer SaveAs(const std::string& name, std::filesystem::path& saved) const;
  // The profiles (*.json) in the folder, by name without ".json".
  std::vector<std::string> Neighbours() const;
  // Why NAME cannot name a profile beside this one (a path, empty, too long); "" when it can.
  static std::string NameProblem(const std::string& name);

 private:
  std::filesystem::path path_;
};

}  // namespace kelmactl
