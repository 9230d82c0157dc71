// What every kelmactl command shares: its arguments, its errors and their exit codes.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelmactl {

// Exit codes: 0 done, 1 a device or file failed, 2 the command line is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// Ended by Ctrl-C before it was done (as a shell reports SIGINT).
inline constexpr int kExitInterrupted = 130;

// A wrong command line: exit 2, with the message and a pointer to --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A device or file that failed: exit 1, with the message.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The arguments after the command's name, taken one by one.
class Arguments {
 public:
  Arguments(std::string command, std::vector<std::string> args);

  const std::string& Command() const { return command_; }
  // True when --help or -h is among the arguments.
  bool WantsHelp() const;
  // Takes the flag if present.
  bool Flag(std::string_view name);
  // Takes "--name VALUE" if present; a missing value is a usage error.
  std::optional<std::string> Option(std::string_view name);
  // Takes a positive finite number for --name; anything else is a usage error.
  std::optional<double> PositiveNumber(std::string_view name);
  // Takes the first argument as a sub-command's name; a missing one, or an option in its place,
  // is a usage error naming `what`.
  std::string Subcommand(std::string_view what);
  // Takes the first argument when it is `word` (a sub-command that the command may have).
  bool Word(std::string_view word);
  // The arguments that are left, none of which may look like an option.
  std::vector<std::string> Rest();
  // Exactly one argument left, named `what` in the message.
  std::string One(std::string_view what);
  // No argument may be left.
  void Done();

 private:
  std::string command_;
  std::vector<std::string> args_;
};

// The controller commands that `send` accepts: printable bytes only, at most one line.
inline constexpr std::size_t kMaxCommandLength = 255;
// Why the command cannot be sent, or none.
std::optional<std::string> CommandProblem(std::string_view command);

// A port name as the library takes it: printable, not empty, at most one line.
std::optional<std::string> PortNameProblem(std::string_view name);

// A name to remember: a port name as the system names its ports (COM3; ttyUSB0 or pts/5, below
// /dev), made of letters, digits, "_", "-" and "." (and ":" on POSIX, as in the names below
// /dev/serial/by-path) with "/" between parts on POSIX, none of them "." or "..". A path such as
// /dev/pts/5 is told the name to give instead.
std::optional<std::string> RememberedNameProblem(std::string_view name);

}  // namespace kelmactl
