// kelma-controller-sim: plays a platform controller on a pseudo-terminal until killed.
// Prints the terminal's path on its first line; see --help.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "controller_sim.h"

namespace {

using KELMASDK::sim::ControllerOptions;
using KELMASDK::sim::ControllerSim;

const char* const kUsage =
    "usage: kelma-controller-sim [options]\n"
    "  --id TEXT            identification line for \"d;\" (KELMA-DEVICE)\n"
    "  --version TEXT       reply to \"v;\"\n"
    "  --serial TEXT        reply to \"key;\"\n"
    "  --start A,B,...      lines answering \"c;\" (KELMA-RTO-START,KELMA-READY)\n"
    "  --start-delay MS     wait before each start line after the first\n"
    "  --status CODE        status code of the status line (15)\n"
    "  --ext TEXT           EXT4 field of the status line (0000)\n"
    "  --line-end crlf|lf|cr|none\n"
    "  --delay MS           wait before every reply\n"
    "  --delay-for CMD=MS   wait before the replies to CMD (or a / p: speed / position)\n"
    "  --byte-gap MS        send reply bytes one at a time, this far apart\n"
    "  --byte-gap-for CMD=MS  the same for the replies to CMD (or a / p) only\n"
    "  --silent             answer nothing\n"
    "  --silent-for CMD     do not answer CMD (or a / p); may be repeated\n"
    "  --reply CMD=BYTES    next reply to CMD, verbatim (\\r \\n \\0 \\xHH \\\\); may be repeated\n"
    "  --endless CMD=BYTES  from CMD (or a / p) on, send BYTES for ever and answer nothing\n"
    "  --endless-every MS   how far apart the endless BYTES go (1)\n"
    "  --hang-up-after N    close the terminal when the Nth command since plug-in arrives\n"
    "  --replug-after MS    after a hang-up, plug a new terminal in this much later\n"
    "  --port-file PATH     keep PATH holding the terminal's name below /dev (pts/N), rewritten\n"
    "                       at every plug-in (a remembered-port file)\n"
    "  --control PATH       obey the lines appended to PATH: unplug, plug (a new terminal;\n"
    "                       --link links follow it), status CODE\n"
    "  --link PATH          make PATH a symbolic link to the terminal; may be repeated\n"
    "  --log-commands       print each command received on its own line, and \"# plugged PATH\"\n"
    "                       for each terminal plugged in after the first\n"
    "  --seconds N          stop after N seconds (default: run until killed)\n";

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "kelma-controller-sim: " << message << "\n" << kUsage;
  std::exit(2);
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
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
      out.push_back(c);
    }
  }
  return out;
}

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
  if (text.empty() || *end != '\0' || value < 0) {
    Fail(std::string(option) + " needs a number");
  }
  return value;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    items.push_back(Unescape(text.substr(start, comma - start)));
    if (comma == std::string::npos) {
      return items;
    }
    start = comma + 1;
  }
}

// Carries out the complete lines appended to the control file since the last call.
class ControlFile {
 public:
  explicit ControlFile(std::string path) : path_(std::move(path)) {}

  void Obey(ControllerSim& controller) {
    if (path_.empty()) {
      return;
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) {
        break;  // still being written
      }
      offset_ += static_cast<std::streamoff>(line.size() + 1);
      if (line == "unplug") {
        controller.HangUp();
      } else if (line == "plug") {
        try {
          controller.Replug();
        } catch (const std::system_error& error) {
          std::cerr << "kelma-controller-sim: plug: " << error.what() << "\n";
        }
      } else if (line.rfind("status ", 0) == 0) {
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

}  // namespace

int main(int argc, char** argv) {
  ControllerOptions options;
  std::vector<std::string> links;
  bool logCommands = false;
  std::string controlPath;
  long seconds = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (option == "--silent") {
      options.silent = true;
      continue;
    }
    if (option == "--log-commands") {
      logCommands = true;
      continue;
    }
    if (i + 1 >= argc) {
      Fail("unknown option or missing value: " + option);
    }
    const std::string value = argv[++i];
    const char* name = option.c_str();
    if (option == "--id") {
      options.identification = Unescape(value);
    } else if (option == "--version") {
      options.version = Unescape(value);
    } else if (option == "--serial") {
      options.serialNumber = Unescape(value);
    } else if (option == "--start") {
      options.startReplies = SplitList(value);
    } else if (option == "--start-delay") {
      options.startLineDelay = std::chrono::milliseconds(Number(value, name));
    } else if (option == "--status") {
      options.statusCode = static_cast<int>(Number(value, name));
    } else if (option == "--ext") {
      options.statusExt = value;
    } else if (option == "--line-end") {
      if (value == "crlf") {
        options.lineEnd = "\r\n";
      } else if (value == "lf") {
        options.lineEnd = "\n";
      } else if (value == "cr") {
        options.lineEnd = "\r";
      } else if (value == "none") {
        options.lineEnd.clear();
      } else {
        Fail("--line-end takes crlf, lf, cr or none");
      }
    } else if (option == "--delay") {
      options.replyDelay = std::chrono::milliseconds(Number(value, name));
    } else if (option == "--delay-for") {
      const auto [command, ms] = SplitPair(value, name);
      options.delayFor[command] = std::chrono::milliseconds(Number(ms, name));
    } else if (option == "--byte-gap") {
      options.byteGap = std::chrono::milliseconds(Number(value, name));
    } else if (option == "--byte-gap-for") {
      const auto [command, ms] = SplitPair(value, name);
      options.byteGapFor[command] = std::chrono::milliseconds(Number(ms, name));
    } else if (option == "--silent-for") {
      options.silentFor.insert(value);
    } else if (option == "--reply") {
      const auto [command, bytes] = SplitPair(value, name);
      options.rawReplies[command].push_back(Unescape(bytes));
    } else if (option == "--endless") {
      const auto [command, bytes] = SplitPair(value, name);
      options.endless.after.insert(command);
      options.endless.bytes = Unescape(bytes);
    } else if (option == "--endless-every") {
      options.endless.every = std::chrono::milliseconds(Number(value, name));
    } else if (option == "--hang-up-after") {
      options.hangUpAfter = static_cast<std::size_t>(Number(value, name));
    } else if (option == "--replug-after") {
      options.replugAfter = std::chrono::milliseconds(Number(value, name));
    } else if (option == "--port-file") {
      options.portFile = value;
    } else if (option == "--control") {
      controlPath = value;
    } else if (option == "--link") {
      links.push_back(value);
    } else if (option == "--seconds") {
      seconds = Number(value, name);
    } else {
      Fail("unknown option: " + option);
    }
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // The terminal is this process's own (see claimTerminal): its hang-up is no reason to stop.
  signal(SIGHUP, SIG_IGN);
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

    ControlFile control(controlPath);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t printed = 0;
    std::size_t plugged = 1;
    for (;;) {
      if (seconds >= 0 && std::chrono::steady_clock::now() >= end) {
        break;
      }
      const timespec tick{0, 50'000'000};
      if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
        break;
      }
      control.Obey(controller);
      if (logCommands) {
        const std::vector<std::string> commands = controller.Commands();
        for (; printed < commands.size(); ++printed) {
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
