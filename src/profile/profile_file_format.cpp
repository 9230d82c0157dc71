#include "profile/profile_file_format.h"

#include <picojson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace KELMASDK::profile {
namespace {

// Where each key of the text stands, and the first fault the reading met.
struct ReadState {
  std::map<std::string, int> lines;
  std::string error;
  // The innermost key whose value the text broke off in (empty: none, or at the top).
  std::string brokenKey;
};

// picojson's reading with the checks its default reader lacks: a bound on the nesting of
// objects as well as arrays, a duplicated key refused instead of the last one kept, a number
// that overflows to an infinity refused instead of thrown, and the line of every key.
class CheckedContext {
 public:
  CheckedContext(picojson::value* out, std::size_t depthLeft, ReadState& state, std::string path)
      : out_(out), depthLeft_(depthLeft), state_(state), path_(std::move(path)) {}

  bool set_null() {
    *out_ = picojson::value();
    return true;
  }
  bool set_bool(bool b) {
    *out_ = picojson::value(b);
    return true;
  }
  bool set_number(double f) {
    if (!std::isfinite(f)) {
      FailHere("the number is too large");
      return false;
    }
    *out_ = picojson::value(f);
    return true;
  }
  template <typename Iter>
  bool parse_string(picojson::input<Iter>& in) {
    *out_ = picojson::value(picojson::string_type, false);
    return picojson::_parse_string(out_->get<std::string>(), in);
  }
  bool parse_array_start() {
    if (!Enter()) {
      return false;
    }
    *out_ = picojson::value(picojson::array_type, false);
    return true;
  }
  template <typename Iter>
  bool parse_array_item(picojson::input<Iter>& in, std::size_t index) {
    picojson::array& array = out_->get<picojson::array>();
    array.push_back(picojson::value());
    CheckedContext child(&array.back(), depthLeft_ - 1, state_,
                         path_ + "[" + std::to_string(index) + "]");
    return picojson::_parse(child, in);
  }
  bool parse_array_stop(std::size_t) { return true; }
  bool parse_object_start() {
    if (!Enter()) {
      return false;
    }
    *out_ = picojson::value(picojson::object_type, false);
    return true;
  }
  template <typename Iter>
  bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
    picojson::object& object = out_->get<picojson::object>();
    const std::string path = path_.empty() ? key : path_ + "." + key;
    if (object.count(key) != 0) {
      Fail(in.line(), "the key " + path + " is given twice");
      return false;
    }
    state_.lines.emplace(path, in.line());
    CheckedContext child(&object[key], depthLeft_ - 1, state_, path);
    if (!picojson::_parse(child, in)) {
      if (state_.brokenKey.empty()) {
        state_.brokenKey = path;
      }
      return false;
    }
    return true;
  }
  bool parse_object_stop() { return true; }

 private:
  bool Enter() {
    if (depthLeft_ == 0) {
      FailHere("the values are nested too deeply");
      return false;
    }
    return true;
  }
  // The line of this context's key; an array's items take the line of the key that holds them.
  int LineOfPath() const {
    std::string path = path_;
    for (;;) {
      const auto found = state_.lines.find(path);
      if (found != state_.lines.end()) {
        return found->second;
      }
      const std::size_t item = path.rfind('[');
      if (path.empty() || path.back() != ']' || item == std::string::npos) {
        return 1;
      }
      path.resize(item);
    }
  }
  // At the value of this context's key: the line and the key (when there is one).
  void FailHere(const std::string& what) {
    if (state_.error.empty()) {
      state_.error = "line " + std::to_string(LineOfPath()) +
                     (path_.empty() ? std::string() : ", key " + path_) + ": " + what;
    }
  }
  void Fail(int line, const std::string& what) {
    if (state_.error.empty()) {
      state_.error = "line " + std::to_string(line) + ": " + what;
    }
  }

  picojson::value* out_;
  std::size_t depthLeft_;
  ReadState& state_;
  std::string path_;
};

struct NumberKey {
  const char* name;
  double low;
  double high;
  // `low` itself is refused ("above low").
  bool aboveLow = false;
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.17g", value);
  // The shortest text that reads back as the same double; plain digits where they are short.
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e15);
  for (int digits = 1; digits <= 17; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof(shorter), "%.*g", digits, value);
    if (std::strtod(shorter, nullptr) == value &&
        (!plain || std::string_view(shorter).find('e') == std::string_view::npos)) {
      return shorter;
    }
  }
  return text;
}

// Checks one object of the tree against the keys it may hold; collects the unknown ones.
class ObjectReader {
 public:
  ObjectReader(const picojson::object& object, std::string path, const ReadState& state,
               ParsedProfile& result)
      : object_(object), path_(std::move(path)), state_(state), result_(result) {}

  int LineOf(const std::string& key) const {
    const auto found = state_.lines.find(Path(key));
    return found == state_.lines.end() ? 1 : found->second;
  }
  std::string Path(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
  bool Refuse(const std::string& key, const std::string& why) {
    if (result_.error.empty()) {
      result_.error = "line " + std::to_string(LineOf(key)) + ", key " + Path(key) + ": " + why;
    }
    return false;
  }

  bool ReadNumber(const NumberKey& key, double& out) {
    const auto found = object_.find(key.name);
    if (found == object_.end()) {
      return true;
    }
    if (!found->second.is<double>()) {
      return Refuse(key.name, "a number is expected");
    }
    return Check(key, found->second.get<double>(), out);
  }
  // An array of out.size() numbers, element i within keys[i]'s range.
  template <std::size_t N>
  bool ReadNumbers(const std::array<NumberKey, N>& keys, std::array<double, N>& out) {
    const char* name = keys[0].name;
    const auto found = object_.find(name);
    if (found == object_.end()) {
      return true;
    }
    if (!found->second.is<picojson::array>() || found->second.get<picojson::array>().size() != N) {
      return Refuse(name, "an array of " + std::to_string(N) + " numbers is expected");
    }
    const picojson::array& values = found->second.get<picojson::array>();
    std::array<double, N> read{};
    for (std::size_t i = 0; i < N; ++i) {
      if (!values[i].is<double>()) {
        return Refuse(name, "an array of " + std::to_string(N) + " numbers is expected");
      }
      if (!Check(keys[i], values[i].get<double>(), read[i])) {
        return false;
      }
    }
    out = read;
    return true;
  }
  bool Check(const NumberKey& key, double value, double& out) {
    const bool aboveLow = key.aboveLow ? value > key.low : value >= key.low;
    if (!(aboveLow && value <= key.high)) {
      return Refuse(key.name, Number(value) + " is outside " + Number(key.low) +
                                  (key.aboveLow ? " (excluded)" : "") + " to " + Number(key.high));
    }
    out = value;
    return true;
  }
  // A text that must be one of `choices`; its index into `out`.
  template <std::size_t N>
  bool ReadChoice(const char* name, const std::array<const char*, N>& choices, uint32_t& out) {
    const auto found = object_.find(name);
    if (found == object_.end()) {
      return true;
    }
    std::string allowed;
    for (std::size_t i = 0; i < N; ++i) {
      if (found->second.is<std::string>() && found->second.get<std::string>() == choices[i]) {
        out = static_cast<uint32_t>(i);
        return true;
      }
      allowed += std::string(i == 0 ? "" : (i + 1 == N ? " or " : ", ")) + "\"" + choices[i] + "\"";
    }
    return Refuse(name, allowed + " is expected");
  }
  bool ReadBool(const char* name, bool& out) {
    const auto found = object_.find(name);
    if (found == object_.end()) {
      return true;
    }
    if (!found->second.is<bool>()) {
      return Refuse(name, "true or false is expected");
    }
    out = found->second.get<bool>();
    return true;
  }
  // The member as an object; null when absent; refuses another type.
  const picojson::object* Object(const std::string& name, bool& ok) {
    const auto found = object_.find(name);
    if (found == object_.end()) {
      return nullptr;
    }
    if (!found->second.is<picojson::object>()) {
      ok = Refuse(name, "an object is expected");
      return nullptr;
    }
    return &found->second.get<picojson::object>();
  }
  // Reports every member whose name is not one of `known`.
  template <std::size_t N>
  void ReportUnknown(const std::array<const char*, N>& known) {
    for (const auto& [name, value] : object_) {
      bool isKnown = false;
      for (const char* k : known) {
        isKnown = isKnown || name == k;
      }
      if (!isKnown) {
        result_.unknownKeys.push_back({Path(name), LineOf(name)});
      }
    }
  }

 private:
  const picojson::object& object_;
  std::string path_;
  const ReadState& state_;
  ParsedProfile& result_;
};

constexpr NumberKey kGain{"gain", 0.0, 4.0};
constexpr NumberKey kInputLimit{"inputLimit", 0.05, 1.0};
constexpr NumberKey kDeadband{"deadband", 0.0, 0.5};
constexpr NumberKey kSmoothingTau{"smoothingTau", 0.0, 5.0};
constexpr NumberKey kRateLimit{"rateLimit", 0.0, 100.0};
constexpr NumberKey kOutputMin{"min", 0.0, 1.0};
constexpr NumberKey kOutputMax{"max", 0.0, 1.0};
constexpr std::array<const char*, 6> kInputKeys = {"gain",     "invert",       "inputLimit",
                                                   "deadband", "smoothingTau", "rateLimit"};
constexpr std::array<const char*, 3> kOutputKeys = {"invert", "min", "max"};
constexpr double kHalfPi = 1.5707963267948966;
constexpr NumberKey kCueingGain{"", 0.0, 100.0};
constexpr NumberKey kCueingFrequency{"", 0.0, 200.0, true};
constexpr NumberKey kCueingZeta{"", 0.0, 10.0, true};
constexpr NumberKey Named(const char* name, NumberKey range) {
  range.name = name;
  return range;
}
template <std::size_t N>
constexpr std::array<NumberKey, N> Each(const char* name, NumberKey range) {
  std::array<NumberKey, N> keys{};
  keys.fill(Named(name, range));
  return keys;
}
constexpr std::array<const char*, 21> kCueingKeys = {"translationGain",
                                                     "translationWn",
                                                     "translationZeta",
                                                     "translationWb",
                                                     "tiltGain",
                                                     "tiltWn",
                                                     "tiltZeta",
                                                     "tiltRateLimit",
                                                     "rotationGain",
                                                     "rotationWr",
                                                     "workspace",
                                                     "channelGain",
                                                     "mode",
                                                     "perceivedHorizon",
                                                     "perceivedDecay",
                                                     "perceivedEdgeShare",
                                                     "perceivedTiltEdgeTime",
                                                     "perceivedOnsetGain",
                                                     "perceivedCentreWn",
                                                     "perceivedEdgeAccel",
                                                     "perceivedMaxAccel"};
constexpr std::array<const char*, 2> kCueingModes = {"classical", "perceived"};
constexpr std::array<const char*, 5> kSafetyKeys = {"on", "velocity", "acceleration", "jump",
                                                    "stopTime"};
constexpr std::array<const char*, 5> kTopKeys = {"version", "inputs", "outputs", "cueing",
                                                 "safety"};

bool ReadInput(ObjectReader& reader, InputSettings& input) {
  return reader.ReadNumber(kGain, input.gain) && reader.ReadBool("invert", input.invert) &&
         reader.ReadNumber(kInputLimit, input.inputLimit) &&
         reader.ReadNumber(kDeadband, input.deadband) &&
         reader.ReadNumber(kSmoothingTau, input.smoothingTau) &&
         reader.ReadNumber(kRateLimit, input.rateLimit);
}

bool ReadOutput(ObjectReader& reader, OutputSettings& output) {
  if (!reader.ReadBool("invert", output.invert) || !reader.ReadNumber(kOutputMin, output.min) ||
      !reader.ReadNumber(kOutputMax, output.max)) {
    return false;
  }
  if (!(output.min < output.max)) {
    return reader.Refuse("max",
                         "max " + Number(output.max) + " is not above min " + Number(output.min));
  }
  return true;
}

bool ReadCueing(ObjectReader& reader, CueingSettings& c) {
  const NumberKey angle{"workspace", 0.0, kHalfPi, true};
  const NumberKey displacement{"workspace", 0.0, 1.0, true};
  return reader.ReadNumbers(Each<3>("translationGain", kCueingGain), c.translationGain) &&
         reader.ReadNumbers(Each<3>("translationWn", kCueingFrequency), c.translationWn) &&
         reader.ReadNumbers(Each<3>("translationZeta", kCueingZeta), c.translationZeta) &&
         reader.ReadNumbers(Each<3>("translationWb", kCueingFrequency), c.translationWb) &&
         reader.ReadNumber(Named("tiltGain", kCueingGain), c.tiltGain) &&
         reader.ReadNumber(Named("tiltWn", kCueingFrequency), c.tiltWn) &&
         reader.ReadNumber(Named("tiltZeta", kCueingZeta), c.tiltZeta) &&
         reader.ReadNumber({"tiltRateLimit", 0.0, 1.0, true}, c.tiltRateLimit) &&
         reader.ReadNumbers(Each<3>("rotationGain", kCueingGain), c.rotationGain) &&
         reader.ReadNumbers(Each<3>("rotationWr", kCueingFrequency), c.rotationWr) &&
         reader.ReadNumbers(std::array<NumberKey, 6>{angle, angle, angle, displacement,
                                                     displacement, displacement},
                            c.workspace) &&
         reader.ReadNumbers(Each<6>("channelGain", kCueingGain), c.channelGain) &&
         reader.ReadChoice("mode", kCueingModes, c.mode) &&
         reader.ReadNumber({"perceivedHorizon", 0.05, 10.0}, c.perceivedHorizon) &&
         reader.ReadNumber({"perceivedDecay", 0.0, 1000.0, true}, c.perceivedDecay) &&
         reader.ReadNumber({"perceivedEdgeShare", 0.0, 1.0, true}, c.perceivedEdgeShare) &&
         reader.ReadNumber({"perceivedTiltEdgeTime", 0.0, 10.0, true}, c.perceivedTiltEdgeTime) &&
         reader.ReadNumbers(Each<3>("perceivedOnsetGain", kCueingGain), c.perceivedOnsetGain) &&
         reader.ReadNumbers(Each<3>("perceivedCentreWn", {"", 0.0, 50.0, true}),
                            c.perceivedCentreWn) &&
         reader.ReadNumbers(Each<3>("perceivedEdgeAccel", {"", 0.0, 50.0, true}),
                            c.perceivedEdgeAccel) &&
         reader.ReadNumber({"perceivedMaxAccel", 0.0, 100.0, true}, c.perceivedMaxAccel);
}

// The ranges of kelma_safety (docs/safety.md). The stop time must leave room for a whole-range
// move of every actuator under its limits: 1 / velocity + 2 velocity / acceleration + 0.05.
bool ReadSafety(ObjectReader& reader, SafetySettings& s) {
  if (!reader.ReadBool("on", s.on) ||
      !reader.ReadNumbers(Each<6>("velocity", {"", 0.05, 100.0}), s.velocity) ||
      !reader.ReadNumbers(Each<6>("acceleration", {"", 0.5, 100000.0}), s.acceleration) ||
      !reader.ReadNumbers(Each<6>("jump", {"", 0.001, 1.0}), s.jump) ||
      !reader.ReadNumber({"stopTime", 0.2, 10.0}, s.stopTime)) {
    return false;
  }
  for (std::size_t i = 0; i < 6; ++i) {
    const double least = 1.0 / s.velocity[i] + 2.0 * s.velocity[i] / s.acceleration[i] + 0.05;
    if (s.stopTime < least) {
      return reader.Refuse(
          "stopTime", Number(s.stopTime) + " s is shorter than a whole-range move of axis" +
                          std::to_string(i + 1) + " under its limits (" + Number(least) + " s)");
    }
  }
  return true;
}

// A section of named members (inputs, outputs), each read by `read` into `values`.
template <typename Settings, std::size_t N, typename Read>
bool ReadSection(ObjectReader& top, const char* section, const std::array<const char*, N>& names,
                 const auto& keys, std::array<Settings, N>& values, const ReadState& state,
                 ParsedProfile& result, Read read) {
  bool ok = true;
  const picojson::object* object = top.Object(section, ok);
  if (object == nullptr) {
    return ok;
  }
  ObjectReader sectionReader(*object, section, state, result);
  sectionReader.ReportUnknown(names);
  for (std::size_t i = 0; i < N; ++i) {
    const picojson::object* member = sectionReader.Object(names[i], ok);
    if (!ok) {
      return false;
    }
    if (member == nullptr) {
      continue;
    }
    ObjectReader memberReader(*member, sectionReader.Path(names[i]), state, result);
    memberReader.ReportUnknown(keys);
    if (!read(memberReader, values[i])) {
      return false;
    }
  }
  return true;
}

bool ReadProfile(const picojson::value& root, const ReadState& state, ParsedProfile& result,
                 Profile& profile) {
  if (!root.is<picojson::object>()) {
    result.error = "line 1: the profile is not a JSON object";
    return false;
  }
  ObjectReader top(root.get<picojson::object>(), "", state, result);
  top.ReportUnknown(kTopKeys);
  const auto& object = root.get<picojson::object>();
  const auto version = object.find("version");
  if (version == object.end()) {
    result.error = "line 1, key version: the key is missing";
    return false;
  }
  if (!version->second.is<double>() || version->second.get<double>() != kProfileVersion) {
    return top.Refuse("version", "this library reads version " + std::to_string(kProfileVersion));
  }
  if (!ReadSection(top, "inputs", kPoseInputNames, kInputKeys, profile.inputs, state, result,
                   ReadInput) ||
      !ReadSection(top, "outputs", kActuatorOutputNames, kOutputKeys, profile.outputs, state,
                   result, ReadOutput)) {
    return false;
  }
  bool ok = true;
  if (const picojson::object* cueing = top.Object("cueing", ok)) {
    ObjectReader cueingReader(*cueing, "cueing", state, result);
    cueingReader.ReportUnknown(kCueingKeys);
    CueingSettings settings;
    if (!ReadCueing(cueingReader, settings)) {
      return false;
    }
    profile.cueing = settings;
  }
  if (!ok) {
    return false;
  }
  if (const picojson::object* safety = top.Object("safety", ok)) {
    ObjectReader safetyReader(*safety, "safety", state, result);
    safetyReader.ReportUnknown(kSafetyKeys);
    SafetySettings settings;
    if (!ReadSafety(safetyReader, settings)) {
      return false;
    }
    profile.safety = settings;
  }
  return ok;
}

// Where the first character other than white space stands from `from` on; the size for none.
std::size_t FirstNonSpace(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return i;
    }
  }
  return text.size();
}

int LineAt(std::string_view text, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    line += text[i] == '\n' ? 1 : 0;
  }
  return line;
}

// picojson says "syntax error at line N near: REST", REST being what follows on that line
// (nothing at the end of the text): told as the line, the key it broke off in, and what is there.
std::string SyntaxError(const std::string& syntax, const std::string& key) {
  constexpr std::string_view kStart = "syntax error at line ";
  constexpr std::string_view kNear = " near: ";
  const std::size_t near = syntax.find(kNear);
  if (syntax.rfind(kStart, 0) != 0 || near == std::string::npos) {
    return syntax;
  }
  const std::string line = syntax.substr(kStart.size(), near - kStart.size());
  const std::string rest = syntax.substr(near + kNear.size());
  return "line " + line + (key.empty() ? std::string() : ", key " + key) +
         (rest.empty() ? ": the text ends there" : " near: " + rest) + " (not JSON, or cut short)";
}

}  // namespace

bool Profile::OutputsUnchanged() const noexcept {
  for (const OutputSettings& output : outputs) {
    if (!(output == OutputSettings{})) {
      return false;
    }
  }
  return true;
}

ParsedProfile ParseProfile(std::string_view text) {
  ParsedProfile result;
  try {
    if (text.size() > kMaxProfileBytes) {
      result.error = "the file is larger than " + std::to_string(kMaxProfileBytes) + " bytes";
      return result;
    }
    // Editors on Windows (Notepad among them) may begin a UTF-8 file with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      text.remove_prefix(kByteOrderMark.size());
    }
    ReadState state;
    picojson::value root;
    CheckedContext context(&root, kMaxProfileDepth, state, "");
    std::string syntax;
    const char* end = picojson::_parse(context, text.data(), text.data() + text.size(), &syntax);
    if (!state.error.empty()) {
      result.error = state.error;
      return result;
    }
    if (!syntax.empty()) {
      result.error = SyntaxError(syntax, state.brokenKey);
      return result;
    }
    const std::size_t rest = FirstNonSpace(text, static_cast<std::size_t>(end - text.data()));
    if (rest != text.size()) {
      result.error =
          "line " + std::to_string(LineAt(text, rest)) + ": more text follows the profile's object";
      return result;
    }
    Profile profile;
    if (ReadProfile(root, state, result, profile)) {
      result.profile = profile;
    }
    // The object's members come sorted by name; the report follows the file.
    std::stable_sort(result.unknownKeys.begin(), result.unknownKeys.end(),
                     [](const UnknownKey& a, const UnknownKey& b) { return a.line < b.line; });
  } catch (const std::exception&) {
    result = ParsedProfile{};
    result.error = "the profile could not be read (out of memory)";
  }
  return result;
}

std::string ProfileToJson(const Profile& profile) {
  std::string out = "{\n  \"version\": " + std::to_string(kProfileVersion) + ",\n";
  out += "  \"inputs\": {\n";
  for (std::size_t i = 0; i < kPoseInputs; ++i) {
    const InputSettings& in = profile.inputs[i];
    out += std::string("    \"") + kPoseInputNames[i] + "\": {\"gain\": " + Number(in.gain) +
           ", \"invert\": " + (in.invert ? "true" : "false") +
           ", \"inputLimit\": " + Number(in.inputLimit) + ", \"deadband\": " + Number(in.deadband) +
           ", \"smoothingTau\": " + Number(in.smoothingTau) +
           ", \"rateLimit\": " + Number(in.rateLimit) + "}" + (i + 1 < kPoseInputs ? "," : "") +
           "\n";
  }
  out += "  },\n  \"outputs\": {\n";
  for (std::size_t i = 0; i < kActuatorOutputs; ++i) {
    const OutputSettings& o = profile.outputs[i];
    out += std::string("    \"") + kActuatorOutputNames[i] +
           "\": {\"invert\": " + (o.invert ? "true" : "false") + ", \"min\": " + Number(o.min) +
           ", \"max\": " + Number(o.max) + "}" + (i + 1 < kActuatorOutputs ? "," : "") + "\n";
  }
  if (profile.cueing) {
    const CueingSettings& c = *profile.cueing;
    const auto list = [](const auto& values) {
      std::string text = "[";
      for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + Number(values[i]);
      }
      return text + "]";
    };
    out += "  },\n  \"cueing\": {\n";
    out += "    \"translationGain\": " + list(c.translationGain) + ",\n";
    out += "    \"translationWn\": " + list(c.translationWn) + ",\n";
    out += "    \"translationZeta\": " + list(c.translationZeta) + ",\n";
    out += "    \"translationWb\": " + list(c.translationWb) + ",\n";
    out += "    \"tiltGain\": " + Number(c.tiltGain) + ",\n";
    out += "    \"tiltWn\": " + Number(c.tiltWn) + ",\n";
    out += "    \"tiltZeta\": " + Number(c.tiltZeta) + ",\n";
    out += "    \"tiltRateLimit\": " + Number(c.tiltRateLimit) + ",\n";
    out += "    \"rotationGain\": " + list(c.rotationGain) + ",\n";
    out += "    \"rotationWr\": " + list(c.rotationWr) + ",\n";
    out += "    \"workspace\": " + list(c.workspace) + ",\n";
    out += "    \"channelGain\": " + list(c.channelGain);
    // The perceived mode's keys only where they are used or changed, so that a classical
    // section reads as before.
    const CueingSettings d;
    if (c.mode != d.mode || c.perceivedHorizon != d.perceivedHorizon ||
        c.perceivedDecay != d.perceivedDecay || c.perceivedEdgeShare != d.perceivedEdgeShare ||
        c.perceivedTiltEdgeTime != d.perceivedTiltEdgeTime ||
        c.perceivedOnsetGain != d.perceivedOnsetGain ||
        c.perceivedCentreWn != d.perceivedCentreWn ||
        c.perceivedEdgeAccel != d.perceivedEdgeAccel ||
        c.perceivedMaxAccel != d.perceivedMaxAccel) {
      out += std::string(",\n    \"mode\": \"") + kCueingModes[c.mode] + "\",\n";
      out += "    \"perceivedHorizon\": " + Number(c.perceivedHorizon) + ",\n";
      out += "    \"perceivedDecay\": " + Number(c.perceivedDecay) + ",\n";
      out += "    \"perceivedEdgeShare\": " + Number(c.perceivedEdgeShare) + ",\n";
      out += "    \"perceivedTiltEdgeTime\": " + Number(c.perceivedTiltEdgeTime) + ",\n";
      out += "    \"perceivedOnsetGain\": " + list(c.perceivedOnsetGain) + ",\n";
      out += "    \"perceivedCentreWn\": " + list(c.perceivedCentreWn) + ",\n";
      out += "    \"perceivedEdgeAccel\": " + list(c.perceivedEdgeAccel) + ",\n";
      out += "    \"perceivedMaxAccel\": " + Number(c.perceivedMaxAccel);
    }
    out += "\n";
  }
  if (profile.safety) {
    const SafetySettings& s = *profile.safety;
    const auto list = [](const auto& values) {
      std::string text = "[";
      for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + Number(values[i]);
      }
      return text + "]";
    };
    out += "  },\n  \"safety\": {\n";
    out += std::string("    \"on\": ") + (s.on ? "true" : "false") + ",\n";
    out += "    \"velocity\": " + list(s.velocity) + ",\n";
    out += "    \"acceleration\": " + list(s.acceleration) + ",\n";
    out += "    \"jump\": " + list(s.jump) + ",\n";
    out += "    \"stopTime\": " + Number(s.stopTime) + "\n";
  }
  out += "  }\n}\n";
  return out;
}

std::string DescribeUnknownKeys(const std::vector<UnknownKey>& keys) {
  std::string out;
  for (const UnknownKey& key : keys) {
    if (!out.empty()) {
      out += ", ";
    }
    out += key.key + " (line " + std::to_string(key.line) + ")";
  }
  return out;
}

}  // namespace KELMASDK::profile
