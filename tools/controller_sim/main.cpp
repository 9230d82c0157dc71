// kelma-controller-sim: plays a platform controller on a pseudo-terminal until killed.
// Prints the terminal's path on its first line; see --help.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "controller_sim.h"

namespace {

using KELMASDK::sim::ControllerOptions;
using KELMASDK::sim::ControllerSim;

// Declared ahead because the calls form a circle: Fail prints the usage text, Usage reads
// kOptions, and the functions in that table call Fail.
std::string Usage();

// Ends the program, so callers need no return value after it. It is reached only while the command
// line is parsed, before a ControllerSim exists, so std::exit leaves no terminal or worker thread
// behind. Exit status 2 marks a bad command line; main returns 1 for failures at run time.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "kelma-controller-sim: " << message << "\n" << Usage();
  std::exit(2);
}

// Turns the escapes of a command-line text into bytes, since an argument cannot carry a NUL
// itself. "\x41" becomes the one byte 'A', and "\012" becomes a NUL followed by "12", because \0
// takes no further digits.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out.push_back('\r');
    } else if (c == 'n') {
      out.push_back('\n');
    } else if (c == '0') {
      out.push_back('\0');
    } else if (c == 'x' && i + 2 < text.size() && std::isxdigit(text[i + 1]) != 0 &&
               std::isxdigit(text[i + 2]) != 0) {
      out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      // Any other escaped character stands for itself, which is how "\\" gives one backslash. "\x"
      // without two hex digits also lands here and leaves a plain "x", with the text after it read
      // as usual.
      out.push_back(c);
    }
  }
  return out;
}

// Splits at the first "=", so the value may contain more of them: "d;=a=b" gives "d;" and "a=b".
// The command must not be empty, but the value may be.
std::pair<std::string, std::string> SplitPair(const std::string& text, const char* option) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    Fail(std::string(option) + " needs CMD=VALUE");
  }
  return {text.substr(0, equals), text.substr(equals + 1)};
}

long Number(const std::string& text, const char* option) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end pointer must have reached the terminator, which refuses "10ms". Empty text needs its
  // own test, because strtol stops at the terminator there too and would pass for 0. Negative
  // numbers are refused, so the -1 defaults that mean "never" can be kept only by leaving the
  // option out.
  if (text.empty() || *end != '\0' || value < 0) {
    Fail(std::string(option) + " needs a number");
  }
  return value;
}

// Splits before unescaping, so a comma inside an item can be written as \x2c. Empty items are
// kept: "A,,B" gives three items, and an empty text gives one empty item.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // On the last item comma is npos, and substr cuts the oversized count down to the rest of the
    // text.
    items.push_back(Unescape(text.substr(start, comma - start)));
    if (comma == std::string::npos) {
      return items;
    }
    start = comma + 1;
  }
}

// What the command line sets: the controller's options and the program's own.
struct Settings {
  // Handed to the ControllerSim constructor; the other fields are used by main alone.
  ControllerOptions controller;
  std::vector<std::string> links;
  bool logCommands = false;
  bool logTimes = false;
  // Empty means no control file; ControlFile::Obey then returns at once.
  std::string controlPath;
  // Negative means no time limit.
  long seconds = -1;
};

using std::chrono::milliseconds;

// "N,US": pieces of N bytes, US microseconds apart.
void SetPieces(ControllerOptions& options, const std::string& value, const char* name) {
  const std::size_t comma = value.find(',');
  if (comma == std::string::npos) {
    Fail(std::string(name) + " needs N,US");
  }
  const long bytes = Number(value.substr(0, comma), name);
  // Zero is refused because pieceBytes 0 means "no pieces" to the simulator and would quietly
  // switch the option off.
  if (bytes == 0) {
    Fail(std::string(name) + " needs at least one byte a piece");
  }
  options.pieceBytes = static_cast<std::size_t>(bytes);
  options.pieceInterval = std::chrono::microseconds(Number(value.substr(comma + 1), name));
}

// One command-line option: its name, its value's name (none for a switch), its help lines (the
// usage text is made from this table) and what it sets.
struct Option {
  const char* name;
  // Null marks a switch: ParseCommandLine then leaves the next argument alone and passes apply an
  // empty value.
  const char* value;
  // May hold several lines separated by "\n"; Usage indents the later ones.
  const char* help;
  // A plain function pointer, so the table's lambdas cannot capture; all they need comes in as
  // arguments. The name is passed back so that error messages can quote the option.
  void (*apply)(Settings& settings, const std::string& value, const char* name);
};

// The order here is the order of the help text. Repeating an option that sets a single field
// replaces the earlier value, while those that insert or push_back add to what is there.
const Option kOptions[] = {
    {"--id", "TEXT", "identification line for \"d;\" (KELMA-DEVICE)",
     [](Settings& s, const std::string& v, const char*) {
       s.controller.identification = Unescape(v);
     }},
    {"--version", "TEXT", "reply to \"v;\"",
     [](Settings& s, const std::string& v, const char*) { s.controller.version = Unescape(v); }},
    {"--serial", "TEXT", "reply to \"key;\"",
     [](Settings& s, const std::string& v, const char*) {
       s.controller.serialNumber = Unescape(v);
     }},
    {"--start", "A,B,...", "lines answering \"c;\" (KELMA-RTO-START,KELMA-READY)",
     [](Settings& s, const std::string& v, const char*) {
       s.controller.startReplies = SplitList(v);
     }},
    {"--start-delay", "MS", "wait before each start line after the first",
     [](Settings& s, const std::string& v, const char* n) {
       s.controller.startLineDelay = milliseconds(Number(v, n));
     }},
    {"--status", "CODE", "status code of the status line (15)",
     [](Settings& s, const std::string& v, const char* n) {
       s.controller.statusCode = static_cast<int>(Number(v, n));
     }},
    {"--ext", "TEXT", "EXT4 field of the status line (0000)",
     [](Settings& s, const std::string& v, const char*) { s.controller.statusExt = v; }},
    {"--line-end", "crlf|lf|cr|none", "end of every reply line (crlf)",
     [](Settings& s, const std::string& v, const char*) {
       const std::pair<std::string_view, std::string_view> ends[] = {
           {"crlf", "\r\n"}, {"lf", "\n"}, {"cr", "\r"}, {"none", ""}};
       for (const auto& [word, end] : ends) {
         if (v == word) {
           s.controller.lineEnd = end;
           return;
         }
       }
       // Reached only when no word matched, since a match returns from inside the loop.
       Fail("--line-end takes crlf, lf, cr or none");
     }},
    {"--delay", "MS", "wait before every reply",
     [](Settings& s, const std::string& v, const char* n) {
       s.controller.replyDelay = milliseconds(Number(v, n));
     }},
    {"--delay-for", "CMD=MS", "wait before the replies to CMD (or a / p: speed / position)",
     [](Settings& s, const std::string& v, const char* n) {
       const auto [command, ms] = SplitPair(v, n);
       // The key is compared with the whole command, so it includes the ";": "d;=200" delays the
       // identification line by 200 ms. An entry for the exact command wins over one for its kind,
       // "a" or "p".
       s.controller.delayFor[command] = milliseconds(Number(ms, n));
     }},
    {"--byte-gap", "MS", "send reply bytes one at a time, this far apart",
     [](Settings& s, const std::string& v, const char* n) {
       s.controller.byteGap = milliseconds(Number(v, n));
     }},
    {"--byte-gap-for", "CMD=MS", "the same for the replies to CMD (or a / p) only",
     [](Settings& s, const std::string& v, const char* n) {
       const auto [command, ms] = SplitPair(v, n);
       s.controller.byteGapFor[command] = milliseconds(Number(ms, n));
     }},
    {"--baud", "RATE",
     "deliver the other replies at line speed: one byte every 10 bits at RATE\n"
     "(115200: every 86.8 us)",
     [](Settings& s, const std::string& v, const char* n) {
       const long rate = Number(v, n);
       if (rate == 0) {
         Fail("--baud needs a rate above 0");
       }
       s.controller.pieceBytes = 1;
       // Ten bits a byte, times 10^9 ns a second, divided by the rate: 115200 gives 86805 ns,
       // rounded down. This sets the same two fields as --pieces, so the later of the two options
       // wins.
       s.controller.pieceInterval = std::chrono::nanoseconds(10'000'000'000LL / rate);
     }},
    {"--pieces", "N,US", "deliver the other replies in pieces of N bytes, US microseconds apart",
     [](Settings& s, const std::string& v, const char* n) { SetPieces(s.controller, v, n); }},
    {"--split-gap", "MS", "wait this long in the middle of every reply line",
     [](Settings& s, const std::string& v, const char* n) {
       // The first part is half the bytes, rounded down: "KELMA-READY" with CR LF is 13 bytes, so
       // 6 go out, then the pause, then 7.
       s.controller.splitGap = milliseconds(Number(v, n));
     }},
    {"--silent", nullptr, "answer nothing",
     [](Settings& s, const std::string&, const char*) { s.controller.silent = true; }},
    {"--silent-for", "CMD", "do not answer CMD (or a / p); may be repeated",
     [](Settings& s, const std::string& v, const char*) { s.controller.silentFor.insert(v); }},
    {"--reply", "CMD=BYTES",
     "next reply to CMD, verbatim (\\r \\n \\0 \\xHH \\\\); may be repeated",
     [](Settings& s, const std::string& v, const char* n) {
       const auto [command, bytes] = SplitPair(v, n);
       // Replies to the same command queue up and are used in the order given. An empty one
       // ("d;=") still uses up a turn, so that one receipt of the command gets no answer.
       s.controller.rawReplies[command].push_back(Unescape(bytes));
     }},
    {"--endless", "CMD=BYTES", "from CMD (or a / p) on, send BYTES for ever and answer nothing",
     [](Settings& s, const std::string& v, const char* n) {
       const auto [command, bytes] = SplitPair(v, n);
       // Repeating the option adds another command that can start the stream, but the bytes are
       // those of the last one given.
       s.controller.endless.after.insert(command);
       s.controller.endless.bytes = Unescape(bytes);
     }},
    {"--endless-every", "MS", "how far apart the endless BYTES go (1)",
     [](Settings& s, const std::string& v, const char* n) {
       s.controller.endless.every = milliseconds(Number(v, n));
     }},
    {"--hang-up-after", "N", "close the terminal when the Nth command since plug-in arrives",
     [](Settings& s, const std::string& v, const char* n) {
       s.controller.hangUpAfter = static_cast<std::size_t>(Number(v, n));
     }},
    {"--replug-after", "MS", "after a hang-up, plug a new terminal in this much later",
     [](Settings& s, const std::string& v, const char* n) {
       s.controller.replugAfter = milliseconds(Number(v, n));
     }},
    {"--port-file", "PATH",
     "keep PATH holding the terminal's name below /dev (pts/N), rewritten\n"
     "at every plug-in (a remembered-port file)",
     [](Settings& s, const std::string& v, const char*) { s.controller.portFile = v; }},
    {"--control", "PATH",
     "obey the lines appended to PATH: unplug, plug (a new terminal;\n"
     "--link links follow it), status CODE",
     [](Settings& s, const std::string& v, const char*) { s.controlPath = v; }},
    {"--link", "PATH", "make PATH a symbolic link to the terminal; may be repeated",
     [](Settings& s, const std::string& v, const char*) { s.links.push_back(v); }},
    {"--log-commands", nullptr,
     "print each command received on its own line, and \"# plugged PATH\"\n"
     "for each terminal plugged in after the first",
     [](Settings& s, const std::string&, const char*) { s.logCommands = true; }},
    {"--log-times", nullptr,
     "with --log-commands, begin each command's line with the time it was\n"
     "read, in ns on CLOCK_MONOTONIC_RAW (the clock that Wine's\n"
     "QueryPerformanceCounter counts), and a space",
     [](Settings& s, const std::string&, const char*) { s.logTimes = true; }},
    {"--seconds", "N", "stop after N seconds (default: run until killed)",
     [](Settings& s, const std::string& v, const char* n) { s.seconds = Number(v, n); }},
};

// The column where help texts start, and their continuation lines.
constexpr std::size_t kHelpColumn = 23;

std::string Usage() {
  std::string text = "usage: kelma-controller-sim [options]\n";
  for (const Option& option : kOptions) {
    // Appended piece by piece: GCC 12 reports a false -Wrestrict for "x" + std::string at -O3.
    std::string head = "  ";
    head.append(option.name);
    if (option.value != nullptr) {
      head.append(" ").append(option.value);
    }
    // Pads the head to the help column, or adds two spaces when it is too long for that. "  --id
    // TEXT" has 11 characters and gets 12 spaces; "  --line-end crlf|lf|cr|none" has 28 and gets
    // 2.
    head.append(head.size() + 2 <= kHelpColumn ? kHelpColumn - head.size() : 2, ' ');
    std::string_view help = option.help;
    for (std::size_t lineEnd; (lineEnd = help.find('\n')) != std::string_view::npos;) {
      text += head;
      text += help.substr(0, lineEnd);
      text += "\n";
      help.remove_prefix(lineEnd + 1);
      // Only the first help line carries the option's name; the following ones start with blanks
      // of the same width.
      head.assign(kHelpColumn, ' ');
    }
    text += head;
    text += help;
    text += "\n";
  }
  // Written by hand because --help is not in the table: ParseCommandLine handles it before the
  // lookup. Its spacing has to follow kHelpColumn.
  text += "  --help, -h           print this text\n";
  return text;
}

// Applies the options from left to right as it meets them, so a mistake before --help is reported
// instead of the help text. Does not return on a mistake or on --help.
Settings ParseCommandLine(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string given = argv[i];
    if (given == "--help" || given == "-h") {
      std::cout << Usage();
      std::exit(0);
    }
    const Option* option = nullptr;
    for (const Option& candidate : kOptions) {
      if (given == candidate.name) {
        option = &candidate;
      }
    }
    if (option == nullptr) {
      Fail("unknown option: " + given);
    }
    std::string value;
    if (option->value != nullptr) {
      if (i + 1 >= argc) {
        Fail("missing value: " + given);
      }
      // Taken as it stands, even when it looks like an option: "--ext --silent" sets the field to
      // "--silent".
      value = argv[++i];
    }
    option->apply(settings, value, option->name);
  }
  return settings;
}

// Carries out the complete lines appended to the control file since the last call.
class ControlFile {
 public:
  explicit ControlFile(std::string path) : path_(std::move(path)) {}

  // Opens the file afresh on each call and continues at offset_. A file that does not exist yet
  // yields no lines, so it may be created later. The file must only grow, since text written
  // before offset_ is not read again.
  void Obey(ControllerSim& controller) {
    if (path_.empty()) {
      return;
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      // getline meets the end of the file only when the line has no line feed yet. offset_ stays
      // put, so the next call reads the line again from its start.
      if (in.eof()) {
        break;  // still being written
      }
      // The 1 is the line feed that getline removed: "unplug" moves the offset by 7. It moves
      // before the command is carried out, so no line is obeyed twice.
      offset_ += static_cast<std::streamoff>(line.size() + 1);
      if (line == "unplug") {
        controller.HangUp();
      } else if (line == "plug") {
        try {
          // Waits until the worker has a new terminal or has failed to make one. A failure is only
          // reported, so the program runs on and a later "plug" can try again.
          controller.Replug();
        } catch (const std::system_error& error) {
          std::cerr << "kelma-controller-sim: plug: " << error.what() << "\n";
        }
      } else if (line.rfind("status ", 0) == 0) {
        // The 7 skips "status ". SetStatus sets both fields, so the current ext is read back and
        // passed in unchanged. atoi gives 0 for text that is no number.
        controller.SetStatus(std::atoi(line.c_str() + 7), controller.Options().statusExt);
      } else {
        std::cerr << "kelma-controller-sim: unknown control line: " << line << "\n";
      }
    }
  }

 private:
  std::string path_;
  std::streamoff offset_ = 0;
};

// CLOCK_MONOTONIC_RAW less the steady clock (CLOCK_MONOTONIC), now; the two drift apart only
// by the system's clock adjustments, some ppm.
int64_t RawMinusSteadyNs() {
  timespec raw{};
  // Read right before the steady clock, because any time that passes between the two readings goes
  // into the result as an error.
  clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
  const int64_t steadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  // Widened before multiplying so that the product is computed in 64 bits. Added to a steady-clock
  // time, the result gives the same moment on the raw clock.
  return static_cast<int64_t>(raw.tv_sec) * 1'000'000'000 + raw.tv_nsec - steadyNs;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings = ParseCommandLine(argc, argv);
  ControllerOptions& options = settings.controller;
  const std::vector<std::string>& links = settings.links;
  const bool logCommands = settings.logCommands;
  const bool logTimes = settings.logTimes;
  const long seconds = settings.seconds;

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Must come before the ControllerSim is made: its worker thread inherits this mask. Were the
  // signals open in either thread, they would kill the process there instead of waiting for
  // sigtimedwait below, and the links would not be removed.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // The terminal is this process's own (see claimTerminal): its hang-up is no reason to stop.
  signal(SIGHUP, SIG_IGN);
  // Set before construction, because the constructor already opens the first terminal and reads
  // this option there.
  options.claimTerminal = true;

  try {
    ControllerSim controller(options);
    for (const std::string& link : links) {
      if (!controller.LinkTo(link)) {
        std::perror(("kelma-controller-sim: link " + link).c_str());
        return 1;
      }
    }
    // The path line means: ready, links in place.
    std::cout << controller.SlavePath() << std::endl;

    ControlFile control(settings.controlPath);
    // With the default of -1 this lies in the past; the test for seconds >= 0 in the loop keeps it
    // from counting.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Index of the next command to print. It relies on the recorded list only growing, so nothing
    // here may call ClearCommands.
    std::size_t printed = 0;
    // Starts at 1 because the first terminal's path has been printed above.
    std::size_t plugged = 1;
    for (;;) {
      if (seconds >= 0 && std::chrono::steady_clock::now() >= end) {
        break;
      }
      const timespec tick{0, 50'000'000};
      // Serves as the loop's 50 ms pause and its way to stop: it returns the signal's number when
      // one arrives and -1 when the time runs out.
      if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
        break;
      }
      control.Obey(controller);
      if (logCommands) {
        const std::vector<std::string> commands = controller.Commands();
        // Fetched after the commands, on purpose: both lists grow together, so this one is at
        // least as long, and each command about to be printed has its time even if more arrive
        // between the two calls.
        const std::vector<std::chrono::steady_clock::time_point> times =
            logTimes ? controller.CommandTimes()
                     : std::vector<std::chrono::steady_clock::time_point>{};
        // Measured anew on every pass, so that the drift between the clocks does not add up over a
        // long run.
        const int64_t rawOffsetNs = logTimes ? RawMinusSteadyNs() : 0;
        for (; printed < commands.size(); ++printed) {
          if (printed < times.size()) {
            std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(
                             times[printed].time_since_epoch())
                                 .count() +
                             rawOffsetNs
                      << ' ';
          }
          // Flushed line by line, so that a program reading through a pipe sees each command
          // without delay.
          std::cout << commands[printed] << std::endl;
        }
        // A terminal plugged in again: a line that no command can be (commands end in ";").
        for (const std::size_t plugs = controller.Plugs(); plugged < plugs; ++plugged) {
          std::cout << "# plugged " << controller.SlavePath() << std::endl;
        }
      }
    }
    for (const std::string& link : links) {
      char target[256] = {};
      const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
      // Removes a link only if it still points at this simulator's terminal; one that has since
      // been pointed elsewhere, or replaced by a file, stays. SlavePath keeps the last path after
      // a hang-up, so this also works while unplugged. readlink adds no terminator, hence the
      // explicit length.
      if (length > 0 &&
          controller.SlavePath() == std::string(target, static_cast<std::size_t>(length))) {
        unlink(link.c_str());
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "kelma-controller-sim: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
