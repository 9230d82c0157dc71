#include "dashboard_profile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>

#include "picojson.h"

namespace kelmactl {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLargestProfile = 64 * 1024;
constexpr double kPi = 3.14159265358979323846;

std::vector<ProfileKey> MakeKeys() {
  std::vector<ProfileKey> keys;
  for (const char* input : {"roll", "pitch", "yaw", "heave", "sway", "surge"}) {
    const std::string prefix = std::string("inputs.") + input + ".";
    keys.push_back({prefix + "gain", false, 0, 4, false, 1});
    keys.push_back({prefix + "invert", true, 0, 1, false, 0});
    keys.push_back({prefix + "inputLimit", false, 0.05, 1, false, 1});
    keys.push_back({prefix + "deadband", false, 0, 0.5, false, 0});
    keys.push_back({prefix + "smoothingTau", false, 0, 5, false, 0});
    keys.push_back({prefix + "rateLimit", false, 0, 100, false, 0});
  }
  for (int axis = 1; axis <= 6; ++axis) {
    const std::string prefix = "outputs.axis" + std::to_string(axis) + ".";
    keys.push_back({prefix + "invert", true, 0, 1, false, 0});
    keys.push_back({prefix + "min", false, 0, 1, false, 0});
    keys.push_back({prefix + "max", false, 0, 1, false, 1});
  }
  const auto three = [&](const char* name, double low, double high, bool excluded, double value) {
    for (int i = 0; i < 3; ++i) {
      keys.push_back({std::string("cueing.") + name + "." + std::to_string(i), false, low, high,
                      excluded, value});
    }
  };
  for (int i = 0; i < 3; ++i) {
    // Fitted to a 0.10 m workspace for surge and sway; heave keeps the full gain.
    keys.push_back(
        {"cueing.translationGain." + std::to_string(i), false, 0, 100, false, i < 2 ? 0.15 : 1});
  }
  three("translationWn", 0, 200, true, 2.5);
  three("translationZeta", 0, 10, true, 1);
  three("translationWb", 0, 200, true, 0.25);
  keys.push_back({"cueing.tiltGain", false, 0, 100, false, 1});
  keys.push_back({"cueing.tiltWn", false, 0, 200, true, 5});
  keys.push_back({"cueing.tiltZeta", false, 0, 10, true, 1});
  keys.push_back({"cueing.tiltRateLimit", false, 0, 1, true, 3 * kPi / 180});
  three("rotationGain", 0, 100, false, 1);
  three("rotationWr", 0, 200, true, 2.5);
  for (int i = 0; i < 6; ++i) {
    keys.push_back({"cueing.workspace." + std::to_string(i), false, 0, i < 3 ? kPi / 2 : 1, true,
                    i < 3 ? 15 * kPi / 180 : 0.1});
  }
  for (int i = 0; i < 6; ++i) {
    keys.push_back({"cueing.channelGain." + std::to_string(i), false, 0, 100, false, 1});
  }
  // The cueing mode and the perceived mode's own keys.
  keys.push_back({"cueing.mode", false, 0, 1, false, 0, {"classical", "perceived"}});
  keys.push_back({"cueing.perceivedHorizon", false, 0.05, 10, false, 2});
  keys.push_back({"cueing.perceivedDecay", false, 0, 1000, true, 2});
  keys.push_back({"cueing.perceivedEdgeShare", false, 0, 1, true, 0.9});
  keys.push_back({"cueing.perceivedTiltEdgeTime", false, 0, 10, true, 0.3});
  for (int i = 0; i < 3; ++i) {
    keys.push_back(
        {"cueing.perceivedOnsetGain." + std::to_string(i), false, 0, 100, false, i < 2 ? 0.1 : 1});
  }
  for (int i = 0; i < 3; ++i) {
    keys.push_back(
        {"cueing.perceivedCentreWn." + std::to_string(i), false, 0, 50, true, i < 2 ? 0.3 : 0.5});
  }
  three("perceivedEdgeAccel", 0, 50, true, 1);
  keys.push_back({"cueing.perceivedMaxAccel", false, 0, 100, true, 6});
  return keys;
}

const ProfileKey* FindKey(const std::string& name) {
  for (const ProfileKey& key : ProfileKeys()) {
    if (key.name == name) {
      return &key;
    }
  }
  return nullptr;
}

// The key's place: the members to walk, and the array index for the cueing arrays (-1: none).
struct Place {
  std::vector<std::string> members;
  int index = -1;
  int arrayLength = 0;
};

Place PlaceOf(const std::string& name) {
  Place place;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    place.members.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) {
      break;
    }
    start = dot + 1;
  }
  const std::string& last = place.members.back();
  if (!last.empty() && std::isdigit(static_cast<unsigned char>(last[0])) != 0) {
    place.index = std::stoi(last);
    place.members.pop_back();
    const std::string& array = place.members.back();
    place.arrayLength = (array == "workspace" || array == "channelGain") ? 6 : 3;
  }
  return place;
}

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.resize(kLargestProfile + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The file's object, or an answer saying why there is none.
std::optional<picojson::object> Parse(const fs::path& path, const std::string& bytes,
                                      ProfileAnswer& answer) {
  if (bytes.size() > kLargestProfile) {
    answer = {409, "The profile " + Utf8(path) + " is larger than 64 KiB."};
    return std::nullopt;
  }
  std::string text = bytes;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    text.erase(0, 3);
  }
  picojson::value value;
  const std::string error = picojson::parse(value, text);
  if (!error.empty() || !value.is<picojson::object>()) {
    answer = {409, "The profile " + Utf8(path) +
                       " is not valid JSON now; mend it by hand (kelmactl profile check) or save "
                       "the page's values under a new name."};
    return std::nullopt;
  }
  return value.get<picojson::object>();
}

// The value at the place, if the file has one of the right type.
std::optional<picojson::value> Lookup(const picojson::object& root, const Place& place) {
  const picojson::object* object = &root;
  for (std::size_t i = 0; i < place.members.size(); ++i) {
    const auto found = object->find(place.members[i]);
    if (found == object->end()) {
      return std::nullopt;
    }
    if (i + 1 == place.members.size()) {
      if (place.index < 0) {
        return found->second;
      }
      if (!found->second.is<picojson::array>()) {
        return std::nullopt;
      }
      const auto& array = found->second.get<picojson::array>();
      if (static_cast<std::size_t>(place.index) >= array.size()) {
        return std::nullopt;
      }
      return array[static_cast<std::size_t>(place.index)];
    }
    if (!found->second.is<picojson::object>()) {
      return std::nullopt;
    }
    object = &found->second.get<picojson::object>();
  }
  return std::nullopt;
}

double NumberAt(const picojson::object& root, const ProfileKey& key) {
  const auto value = Lookup(root, PlaceOf(key.name));
  if (value && value->is<double>()) {
    return value->get<double>();
  }
  if (value && value->is<bool>()) {
    return value->get<bool>() ? 1 : 0;
  }
  return key.byDefault;
}

// A choice's text in the file, or its default when the file has none it takes.
std::string ChoiceAt(const picojson::object& root, const ProfileKey& key) {
  const auto value = Lookup(root, PlaceOf(key.name));
  if (value && value->is<std::string>()) {
    const std::string& text = value->get<std::string>();
    if (std::find(key.choices.begin(), key.choices.end(), text) != key.choices.end()) {
      return text;
    }
  }
  return key.choices[static_cast<std::size_t>(key.byDefault)];
}

void Store(picojson::object& root, const Place& place, const picojson::value& value) {
  picojson::object* object = &root;
  for (std::size_t i = 0; i + 1 < place.members.size(); ++i) {
    picojson::value& member = (*object)[place.members[i]];
    if (!member.is<picojson::object>()) {
      member = picojson::value(picojson::object());
    }
    object = &member.get<picojson::object>();
  }
  picojson::value& last = (*object)[place.members.back()];
  if (place.index < 0) {
    last = value;
    return;
  }
  if (!last.is<picojson::array>() ||
      last.get<picojson::array>().size() != static_cast<std::size_t>(place.arrayLength)) {
    // A missing or malformed array is made whole from the defaults of its members.
    picojson::array array;
    const std::string base = place.members.front() + "." + place.members.back() + ".";
    for (int i = 0; i < place.arrayLength; ++i) {
      array.emplace_back(FindKey(base + std::to_string(i))->byDefault);
    }
    last = picojson::value(array);
  }
  last.get<picojson::array>()[static_cast<std::size_t>(place.index)] = value;
}

std::string Printed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Writes the bytes over the profile through a temporary file in its folder, renamed over it;
// nothing when the file is gone, read-only, or was changed since `before` was read.
ProfileAnswer WriteOver(const fs::path& path, const std::string& bytes, const std::string& before) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) {
    return {409, "The profile " + Utf8(path) +
                     " is gone (deleted or moved): nothing was written. Save the values under "
                     "a new name to keep them."};
  }
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    return {409, "The profile " + Utf8(path) + " is read-only: nothing was written."};
  }
  std::random_device random;
  const fs::path temporary = path.parent_path() / ("." + Utf8(path.filename()) + ".dashboard-" +
                                                   std::to_string(random()) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return {409, "The profile's folder " + Utf8(path.parent_path()) +
                       " takes no new file (full or read-only): nothing was written."};
    }
  }
  fs::permissions(temporary, status.permissions(), fs::perm_options::replace, error);
  const std::optional<std::string> now = ReadBytes(path);
  if (!now || *now != before) {
    fs::remove(temporary, error);
    return {409, "The profile " + Utf8(path) +
                     " was changed by another program meanwhile: nothing was written; the page "
                     "now shows the file as it is."};
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return {409, "The profile " + Utf8(path) + " could not be replaced: nothing was written."};
  }
  return {};
}

std::string Quoted(const std::string& text) { return picojson::value(text).serialize(); }

}  // namespace

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

const std::vector<ProfileKey>& ProfileKeys() {
  static const std::vector<ProfileKey> keys = MakeKeys();
  return keys;
}

ProfileAnswer ProfileFile::Values(std::string& json) const {
  ProfileAnswer answer;
  const std::optional<std::string> bytes = ReadBytes(path_);
  if (!bytes) {
    return {409, "The profile " + Utf8(path_) + " cannot be read (deleted?)."};
  }
  const auto root = Parse(path_, *bytes, answer);
  if (!root) {
    return answer;
  }
  json = "{\"path\":" + Quoted(Utf8(path_)) + ",\"values\":{";
  bool first = true;
  for (const ProfileKey& key : ProfileKeys()) {
    json += (first ? "" : ",") + Quoted(key.name) + ":";
    first = false;
    if (!key.choices.empty()) {
      json += Quoted(ChoiceAt(*root, key));
      continue;
    }
    const double value = NumberAt(*root, key);
    json += key.isSwitch ? (value != 0 ? "true" : "false") : Printed(value);
  }
  json += "},\"keys\":[";
  first = true;
  for (const ProfileKey& key : ProfileKeys()) {
    json += std::string(first ? "" : ",") + "{\"name\":" + Quoted(key.name) +
            ",\"switch\":" + (key.isSwitch ? "true" : "false") + ",\"low\":" + Printed(key.low) +
            ",\"high\":" + Printed(key.high) +
            ",\"lowExcluded\":" + (key.lowExcluded ? "true" : "false");
    if (!key.choices.empty()) {
      json += ",\"choices\":[";
      for (std::size_t i = 0; i < key.choices.size(); ++i) {
        json += (i == 0 ? "" : ",") + Quoted(key.choices[i]);
      }
      json += "]";
    }
    json += "}";
    first = false;
  }
  json += "]}";
  return answer;
}

ProfileAnswer ProfileFile::Set(const std::string& name, const std::string& valueJson) {
  const ProfileKey* key = FindKey(name);
  if (key == nullptr) {
    return {400, "No profile key is called \"" + name.substr(0, 80) + "\"."};
  }
  picojson::value value;
  if (!picojson::parse(value, valueJson).empty()) {
    return {400, name + ": the value is not JSON."};
  }
  if (!key->choices.empty()) {
    if (!value.is<std::string>() || std::find(key->choices.begin(), key->choices.end(),
                                              value.get<std::string>()) == key->choices.end()) {
      std::string names;
      for (const std::string& choice : key->choices) {
        names += (names.empty() ? "\"" : " or \"") + choice + "\"";
      }
      return {400, name + " is a choice: " + names + "."};
    }
  } else if (key->isSwitch) {
    if (!value.is<bool>()) {
      return {400, name + " is a switch: true or false."};
    }
  } else {
    // picojson reads every number as a double; a value that does not fit is no number.
    if (!value.is<double>() || !std::isfinite(value.get<double>())) {
      return {400, name + " takes a number."};
    }
    const double number = value.get<double>();
    if (number < key->low || number > key->high || (key->lowExcluded && number == key->low)) {
      return {400, name + ": " + Printed(number) + " is outside " + Printed(key->low) +
                       (key->lowExcluded ? " (excluded)" : "") + " to " + Printed(key->high) + "."};
    }
  }
  ProfileAnswer answer;
  const std::optional<std::string> before = ReadBytes(path_);
  if (!before) {
    return WriteOver(path_, "", "");  // says why: gone, or not a file
  }
  auto root = Parse(path_, *before, answer);
  if (!root) {
    return answer;
  }
  const std::string ending = name.substr(name.rfind('.') + 1);
  if (ending == "min" || ending == "max") {
    const std::string other =
        name.substr(0, name.rfind('.') + 1) + (ending == "min" ? "max" : "min");
    const double otherValue = NumberAt(*root, *FindKey(other));
    const double number = value.get<double>();
    if ((ending == "min" && number >= otherValue) || (ending == "max" && number <= otherValue)) {
      return {400, name + ": " + Printed(number) + " must stay " +
                       (ending == "min" ? "below " : "above ") + other + " (" +
                       Printed(otherValue) + ")."};
    }
  }
  Store(*root, PlaceOf(name), value);
  return WriteOver(path_, picojson::value(*root).serialize(true), *before);
}

std::string ProfileFile::NameProblem(const std::string& name) {
  if (name.empty() || name.size() > 64) {
    return "A profile's name has 1 to 64 letters, digits, '-' or '_'.";
  }
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_') {
      return "A profile's name has 1 to 64 letters, digits, '-' or '_'.";
    }
  }
  return {};
}

ProfileAnswer ProfileFile::SaveAs(const std::string& name, fs::path& saved) const {
  if (const std::string problem = NameProblem(name); !problem.empty()) {
    return {400, problem};
  }
  ProfileAnswer answer;
  const std::optional<std::string> bytes = ReadBytes(path_);
  if (!bytes) {
    return {409, "The profile " + Utf8(path_) + " cannot be read (deleted?)."};
  }
  if (!Parse(path_, *bytes, answer)) {
    return answer;
  }
  saved = path_.parent_path() / (name + ".json");
  std::error_code error;
  if (fs::exists(fs::symlink_status(saved, error))) {
    return {409, "A profile " + Utf8(saved) + " exists already: choose another name."};
  }
  // The new file starts empty and is then replaced whole, as every write of the page.
  {
    std::ofstream create(saved, std::ios::binary | std::ios::app);
    if (!create) {
      return {409, "The folder " + Utf8(path_.parent_path()) + " takes no new file."};
    }
  }
  answer = WriteOver(saved, *bytes, "");
  if (answer.status != 200) {
    fs::remove(saved, error);
  }
  return answer;
}

std::vector<std::string> ProfileFile::Neighbours() const {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(path_.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& file = it->path();
    if (file.extension() == ".json" && NameProblem(Utf8(file.stem())).empty()) {
      names.push_back(Utf8(file.stem()));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelmactl
