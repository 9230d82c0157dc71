#include "cli.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelmactl {

Arguments::Arguments(std::string command, std::vector<std::string> args)
    : command_(std::move(command)), args_(std::move(args)) {}

bool Arguments::WantsHelp() const {
  for (const std::string& arg : args_) {
    if (arg == "--help" || arg == "-h") {
      return true;
    }
  }
  return false;
}

bool Arguments::Flag(std::string_view name) {
  for (auto it = args_.begin(); it != args_.end(); ++it) {
    if (*it == name) {
      args_.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<std::string> Arguments::Option(std::string_view name) {
  for (auto it = args_.begin(); it != args_.end(); ++it) {
    if (*it != name) {
      continue;
    }
    if (it + 1 == args_.end()) {
      throw UsageError(std::string(name) + " needs a value");
    }
    std::string value = *(it + 1);
    args_.erase(it, it + 2);
    return value;
  }
  return std::nullopt;
}

std::optional<double> Arguments::PositiveNumber(std::string_view name) {
  const std::optional<std::string> text = Option(name);
  if (!text) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  if (text->empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0) {
    throw UsageError(std::string(name) + " needs a number above 0, not \"" + *text + "\"");
  }
  return value;
}

std::string Arguments::Subcommand(std::string_view what) {
  if (args_.empty() || args_.front().empty() || args_.front()[0] == '-') {
    throw UsageError(std::string(what) + " is missing");
  }
  std::string name = args_.front();
  args_.erase(args_.begin());
  return name;
}

bool Arguments::Word(std::string_view word) {
  if (args_.empty() || args_.front() != word) {
    return false;
  }
  args_.erase(args_.begin());
  return true;
}

std::vector<std::string> Arguments::Rest() {
  for (const std::string& arg : args_) {
    if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      throw UsageError("unknown option " + arg);
    }
  }
  std::vector<std::string> rest;
  rest.swap(args_);
  return rest;
}

std::string Arguments::One(std::string_view what) {
  std::vector<std::string> rest = Rest();
  if (rest.empty()) {
    throw UsageError(std::string(what) + " is missing");
  }
  if (rest.size() > 1) {
    throw UsageError("unexpected argument \"" + rest[1] + "\"");
  }
  return rest.front();
}

void Arguments::Done() {
  std::vector<std::string> rest = Rest();
  if (!rest.empty()) {
    throw UsageError("unexpected argument \"" + rest.front() + "\"");
  }
}

namespace {

std::optional<std::string> ControlCharacter(std::string_view text, std::string_view what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof(code), "0x%02X", c);
      return std::string(what) + " holds the control character " + code + " at position " +
             std::to_string(i + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CommandProblem(std::string_view command) {
  if (command.empty()) {
    return "the command is empty";
  }
  if (command.size() > kMaxCommandLength) {
    return "the command is " + std::to_string(command.size()) +
           " bytes long; a command is one line of at most " + std::to_string(kMaxCommandLength);
  }
  return ControlCharacter(command, "the command");
}

std::optional<std::string> PortNameProblem(std::string_view name) {
  if (name.empty()) {
    return "the port name is empty";
  }
  if (name.size() > kMaxCommandLength) {
    return "the port name is too long";
  }
  return ControlCharacter(name, "the port name");
}

}  // namespace kelmactl

namespace kelmactl {

std::optional<std::string> RememberedNameProblem(std::string_view name) {
  if (auto problem = PortNameProblem(name)) {
    return problem;
  }
  const std::string quoted = "\"" + std::string(name) + "\"";
#ifdef _WIN32
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  constexpr bool kParts = false;
  const char* const kExamples = "COM3";
#else
  constexpr std::string_view kDevicePrefix = "/dev/";
  constexpr bool kParts = true;
  // Also the names below /dev/serial/by-path, which hold ":".
  const char* const kExamples = "ttyUSB0, ttyACM0 or pts/5";
#endif
  if (name.size() > kDevicePrefix.size() && name.starts_with(kDevicePrefix) &&
      !RememberedNameProblem(name.substr(kDevicePrefix.size()))) {
    return quoted + " is a path: give the port's name, " +
           std::string(name.substr(kDevicePrefix.size())) + ", as the library takes it";
  }
  const std::string form = quoted + " is not a port name; a port name is like " + kExamples;
  std::size_t partStart = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : '/';
    if (c == '/') {
      const std::string_view part = name.substr(partStart, i - partStart);
      if (!kParts && i < name.size()) {
        return form;
      }
      if (part.empty() || part == "." || part == "..") {
        return form;
      }
      partStart = i + 1;
    } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
               !(kParts && c == ':')) {
      return form;
    }
  }
  return std::nullopt;
}

}  // namespace kelmactl
