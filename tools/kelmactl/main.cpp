// kelmactl: the seat owner's tool. Finds and identifies controllers, shows their status, sends
// them commands, parks the seat, and plays back, plots and exports motion recordings.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "canvas.h"
#include "commands.h"
#include "console.h"
#include "kelma.h"
#include "play_help.h"

namespace kelmactl {
namespace {

const CommandInfo kCommands[] = {
    {"ports", "list the serial ports in the library's order; --probe identifies each",
     "usage: kelmactl ports [--probe]\n"
     "  Lists the serial ports in the order the library tries them, the remembered one first.\n"
     "  --probe  asks each port for its identification, firmware version and serial number\n"
     "           (questions only: nothing moves), or says why it gave none.\n",
     RunPorts},
    {"status", "start the controller as the library does and show its state",
     "usage: kelmactl status [--port NAME | --seat SERIAL] [--once] [--json]\n"
     "  Runs the library's start-up (return to origin included), then shows the state, extended\n"
     "  status, serial number, the port the controller was found on and the backlog live until\n"
     "  Ctrl-C.\n"
     "  --port NAME  only this port (COM3, ttyUSB0); else the remembered port, then the others\n"
     "  --seat SERIAL  only the controller with this serial number, on whatever port it is\n"
     "  --once       one line, then exit (1 when the controller did not start)\n"
     "  --json       the same as one JSON object a line\n",
     RunStatus},
    {"send", "send raw commands to a started controller and print its replies",
     "usage: kelmactl send [--port NAME | --seat SERIAL] COMMAND...\n"
     "  Starts the controller, sends each COMMAND exactly as given (e.g. \"v;\") and prints every\n"
     "  reply line that comes before the reply time-out. A command is one line of at most 255\n"
     "  printable bytes; control characters are refused.\n",
     RunSend},
    {"park", "drive the seat to its origin (rest) position",
     "usage: kelmactl park [--port NAME | --seat SERIAL]\n"
     "  Starts the controller in origin mode, sends the origin position once and closes.\n",
     RunPark},
    {"remember", "make NAME the remembered port, tried first",
     "usage: kelmactl remember NAME\n"
     "  Writes NAME into the library's remembered-port file. NAME is a port's name as the\n"
     "  library takes it: COM3 on Windows; ttyUSB0, ttyACM0 or pts/5 (below /dev) on Linux.\n",
     RunRemember},
    {"forget", "remove the remembered port",
     "usage: kelmactl forget\n"
     "  Removes the library's remembered-port file.\n",
     RunForget},
    {"replay", "play a recording back through the library",
     "usage: kelmactl replay FILE [--port NAME | --seat SERIAL | --simulate] [--speed X] [--loop]\n"
     "  Plays the recording at its recorded timing, modes included, with a progress bar.\n"
     "  --port NAME  only this port\n"
     "  --seat SERIAL  only the controller with this serial number\n"
     "  --simulate   the virtual controller built into the library: no seat needed\n"
     "  --speed X    X times as fast (above 0; 0.5 is half speed); every record is one cycle,\n"
     "               so a speed that the seat's cycles cannot follow plays slower\n"
     "  --loop       play again and again until Ctrl-C\n"
     "  Ctrl-C makes the software stop (the seat ramps to its origin and holds), then ends\n"
     "  with exit code 130 and says where it stopped.\n",
     RunReplay},
    {"plot", "draw a recording as SVG or PNG",
     "usage: kelmactl plot FILE [--cueing] -o OUT.svg|OUT.png\n"
     "  One panel each for the actuator targets and the speed as the cycles sent them (the origin\n"
     "  pose and speed in origin mode and parks, the origin speed in the gentle resume) and the\n"
     "  pose inputs as the host wrote them, over time (with cueing cycles, a panel of the\n"
     "  telemetry too, and the pose inputs hold the cueing pose added); parks, gentle resumes\n"
     "  and gaps (stretches without records) are shaded, mode changes marked. PNG needs cairo,\n"
     "  which the Windows build has not: there only SVG is written. --cueing draws the motion\n"
     "  cueing instead: the telemetry, the cueing pose and the pose inputs sent.\n",
     RunPlot},
    {"export", "write a recording as CSV",
     "usage: kelmactl export FILE --csv\n"
     "  Writes the recording to standard output as CSV, with a header line.\n",
     RunExport},
    {"cueing", "print the cueing parameters and draw their step responses",
     "usage: kelmactl cueing [--set NAME=VALUE | --set NAME[I]=VALUE]... [-o OUT.svg|OUT.png]\n"
     "  Prints the cueing parameters (the defaults, changed by each --set; docs/cueing.md names\n"
     "  them) and draws the step responses of the filters they configure.\n"
     "usage: kelmactl cueing score [--profile FILE] [--series OUT.csv]\n"
     "  Runs the manoeuvre set (launch, braking, a corner, a lane change, bumps, a lap) through\n"
     "  the cueing (the defaults, or the profile's cueing section) and a vestibular model, and\n"
     "  prints per manoeuvre the perceived errors, their correlation and lag, the false-cue\n"
     "  time and the workspace used (docs/cueing.md). --series writes every sample as CSV.\n",
     RunCueing},
    {"simulate", "a simulated controller (or LAN unit) that any game drives: no seat needed",
     "usage: kelmactl simulate [--model four|six|ha] [--lan]\n"
     "  Starts the simulated controller of the model (four by default) on a pseudo-terminal and\n"
     "  makes it the remembered port, so that an unchanged game that opens kelma drives it;\n"
     "  prints what the game should expect and what the controller receives, until Ctrl-C,\n"
     "  then puts the remembered-port file back as it was.\n"
     "  --lan  a simulated LAN unit instead (four or six), on UDP port 33551 of every\n"
     "         interface; a game finds it when no serial controller answers.\n"
     "  The serial controller needs Linux; kelmactl.exe says what to use instead.\n"
     "usage: kelmactl simulate --game NAME [--to PORT] [--rate HZ] [--loop]\n"
     "  Sends a drive (standing, a launch, braking, a long left-hand corner, a pause, driving\n"
     "  on; 15 s) in the game's UDP format to 127.0.0.1 on the game's default port (or PORT),\n"
     "  60 datagrams a second (or HZ), for trying kelmactl play without the game.\n",
     RunSimulate},
    {"play", "drive the seat from a game's own UDP telemetry (docs/games.md)", kPlayHelp, RunPlay},
    {"profile", "write, check, install, list, show or plot a profile (docs/profiles.md)",
     "usage: kelmactl profile new FILE [--force]\n"
     "       kelmactl profile check FILE\n"
     "       kelmactl profile show [--program NAME]\n"
     "       kelmactl profile plot FILE -o OUT.svg|OUT.png\n"
     "       kelmactl profile install FILE [--program NAME] [--force]\n"
     "       kelmactl profile list\n"
     "  new    writes a profile with every key at its default (--force replaces a file)\n"
     "  check  reads the profile as the library does: exit 0 when valid, 1 with the reason\n"
     "  show   which profile the library would take at open for the program NAME (none: the\n"
     "         default), and its values\n"
     "  plot   every pose input through the profile in steps from 0 to 0.25, 0.5 and 1 (they\n"
     "         show a deadband and an input limit), and the step responses of the cued\n"
     "         channels with its cueing section (the defaults when it has none)\n"
     "  install checks FILE and copies it into the profiles folder as NAME.json (NAME with or\n"
     "          without .exe; none: default.json); --force replaces one that is there\n"
     "  list   the profiles folder and the profiles in it, each checked\n",
     RunProfile},
    {"dashboard",
     "a live page in the browser: watch the seat, tune its profile (docs/dashboard.md)",
     "usage: kelmactl dashboard [--port NAME | --seat SERIAL] [--profile FILE] [--demo]\n"
     "                          [--channel NAME] [--listen HOST:PORT [--allow-remote]]\n"
     "       kelmactl dashboard --attach [NAME] [--listen HOST:PORT [--allow-remote]]\n"
     "  Opens the seat as the other commands do and serves a page that shows it live (state,\n"
     "  pose, actuators, traces, counters, messages) and changes its profile, park and resume.\n"
     "  Prints the address to open, with this run's token; opens no browser itself.\n"
     "  --profile FILE  the profile to tune (else the one the library makes active)\n"
     "  --demo          drive a slow, gentle roll and pitch, to tune without a game\n"
     "  --channel NAME  switches the library's local channel on under NAME (for --attach, stop)\n"
     "  --listen HOST:PORT  where to listen (127.0.0.1 and a free port by default)\n"
     "  --allow-remote  allows an address beyond this computer (a warning is printed)\n"
     "  --attach [NAME] watches a seat another program of this user drives, through that\n"
     "                  program's local channel NAME (none: the only one there is); its Park,\n"
     "                  Stop and Resume go to that program; no profile changes\n"
     "  Ctrl-C makes the software stop on a seat the dashboard drives, then closes it.\n",
     RunDashboard},
    {"stop", "stop a seat that another program drives (its local channel)",
     "usage: kelmactl stop [NAME]\n"
     "  Asks the program that drives the seat, through the library's local channel NAME (none:\n"
     "  every channel of this user), for the software stop, and waits until the seat holds at\n"
     "  its origin (docs/safety.md). Exit 1 when there is no channel or a seat did not confirm.\n"
     "  A software stop is no emergency stop: a seat needs a hard-wired one.\n",
     RunStop},
    {"resume", "end a software stop made through a local channel",
     "usage: kelmactl resume [NAME]\n"
     "  Ends the software stop and origin mode of the seat behind the local channel NAME (none:\n"
     "  every channel of this user); the seat moves gently back to the motion.\n",
     RunResume},
};

void PrintHelp(std::ostream& out) {
  out << "usage: kelmactl COMMAND [ARGS...]    (kelmactl COMMAND --help for each)\n\n";
  for (const CommandInfo& command : kCommands) {
    std::string name = command.name;
    name.resize(10, ' ');
    out << "  " << name << command.summary << "\n";
  }
  out << "\nkelmactl --version prints the version.\n"
      << "Exit codes: 0 done, 1 a device or file failed, 2 a wrong command line, 130 a replay\n"
      << "ended by Ctrl-C.\n"
      << "PNG plots: " << (PngAvailable() ? "built in" : "not built in (SVG only)") << ".\n";
}

}  // namespace

const CommandInfo* Commands(std::size_t& count) {
  count = std::size(kCommands);
  return kCommands;
}

}  // namespace kelmactl

int main(int argc, char** argv) {
  using namespace kelmactl;
  std::vector<std::string> args = Utf8Arguments(argc, argv);
  if (args.empty()) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  if (args[0] == "--version") {
    if (args.size() > 1) {
      std::cerr << "kelmactl: --version takes no arguments\n";
      return kExitUsage;
    }
    std::cout << "kelmactl " << KELMA_VERSION_STRING << "\n";
    return kExitOk;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(std::cout);
    return kExitOk;
  }
  const std::string name = args[0];
  const CommandInfo* command = nullptr;
  for (const CommandInfo& candidate : kCommands) {
    if (name == candidate.name) {
      command = &candidate;
    }
  }
  if (command == nullptr) {
    std::cerr << "kelmactl: unknown command \"" << name << "\" (kelmactl --help lists them)\n";
    return kExitUsage;
  }
  Arguments arguments(name, std::vector<std::string>(args.begin() + 1, args.end()));
  if (arguments.WantsHelp()) {
    std::cout << command->help;
    return kExitOk;
  }
  try {
    return command->run(arguments);
  } catch (const UsageError& error) {
    std::cerr << "kelmactl " << name << ": " << error.what() << " (kelmactl " << name
              << " --help)\n";
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "kelmactl " << name << ": " << error.what() << "\n";
    return kExitFailure;
  }
}
