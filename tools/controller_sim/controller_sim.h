// A platform controller played on a pseudo-terminal, for tests, benchmarks and demos.
//
//   KELMASDK::sim::ControllerSim controller;            // opens a terminal, starts answering
//   DiscoverySource source{[&] { return std::vector{controller.PortName()}; }, folder};
//   DeviceBridge link(source);                           // probes /dev/pts/N with "d;"
//   controller.WaitForCommand("d;");
//
// Commands are taken from the byte stream by their ";" terminator. Every command is recorded.
// Replies: "d;" the identification line, "v;" the version, "c;" the start-up lines, "key;" the
// serial number, a speed ("a" + 8 hex + ";") or position ("p" + 2 hex per actuator of a model of
// the library's table + ";") command a
// status line "KELMA-STATUS-<code>-EXT4-<ext>"; other commands get no reply. Each reply line
// ends in `lineEnd`. Queued raw replies (sent verbatim, no line end added) script failures:
// garbage, a line without line feed, bytes then silence, null bytes, lock replies. The
// terminal can vanish (HangUp, hangUpAfter) and come back (Replug, replugAfter).
// POSIX only; all public operations are thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device_models.h"

namespace KELMASDK::sim {

// The identification line of a four-axis controller.
inline constexpr std::string_view kDefaultIdentification = kDeviceModels[0].identification;

struct ControllerOptions {
  std::string identification = std::string(kDefaultIdentification);
  std::string version = "KELMA-FW-1.4.0";
  // The lines answering "c;"; after the first, each waits `startLineDelay` more.
  std::vector<std::string> startReplies = {"KELMA-RTO-START", "KELMA-READY"};
  std::chrono::milliseconds startLineDelay{0};
  std::string serialNumber = "KELMA-SN-000001";
  int statusCode = 15;
  std::string statusExt = "0000";
  std::string lineEnd = "\r\n";
  // Wait before every reply.
  std::chrono::milliseconds replyDelay{0};
  // Wait before the replies to given commands (keys as for `silentFor`), instead of replyDelay.
  std::map<std::string, std::chrono::milliseconds> delayFor;
  // Send the bytes of every reply one at a time, this far apart (a trickling line).
  std::chrono::milliseconds byteGap{0};
  // The same for the replies to given commands (keys as for `silentFor`), instead of byteGap.
  std::map<std::string, std::chrono::milliseconds> byteGapFor;
  // Line-speed delivery of every reply that has no byte gap: `pieceBytes` bytes at a time, each
  // piece `pieceInterval` after the one before it, later replies queued behind at the same pace
  // (a 115200 baud line: 1 byte every 86805 ns, 10 bits a byte; a USB serial adapter: some 12
  // bytes at a time). 0: each reply at once.
  std::size_t pieceBytes = 0;
  std::chrono::nanoseconds pieceInterval{0};
  // A pause in the middle of every reply line: its first half goes, then this wait, then the
  // rest (a line split across a long gap). 0: none.
  std::chrono::milliseconds splitGap{0};
  // Answer nothing at all.
  bool silent = false;
  // Commands not answered: exact texts ("d;"), or "a" / "p" for every speed / position command.
  std::set<std::string> silentFor;
  // Raw replies, per key as for `silentFor`: each receipt of the command takes the next one
  // in place of the normal reply; once used up, the normal reply comes back.
  std::map<std::string, std::vector<std::string>> rawReplies;
  // A controller stuck in a loop: from the first command matching `after` on (keys as for
  // `silentFor`), `bytes` go out every `every` for ever, and no command is answered any more.
  // "KELMA-BUTTON\r\n" every 1 ms floods the status reader with button reports; "x" every
  // 10 ms trickles a line that never ends.
  struct Endless {
    std::set<std::string> after;
    std::string bytes;
    std::chrono::milliseconds every{1};
  };
  Endless endless;
  // Close the terminal (hang up) once this many commands have arrived since it was plugged in;
  // 0 never.
  std::size_t hangUpAfter = 0;
  // After a hang-up of any kind, plug a new terminal in this long later (as a controller whose
  // cable is put back); negative: stay unplugged until Replug.
  std::chrono::milliseconds replugAfter{-1};
  // A file that always holds the current terminal's name below /dev (e.g. "pts/5", no line
  // end), rewritten at every plug-in: the remembered-port file of a discovery that is to find
  // the controller again under its new name. Empty: none.
  std::string portFile;
  // Make the terminal the controlling terminal of a new session of this process, so that a
  // program that opens it without O_NOCTTY (Wine does) cannot take it and get SIGHUP when it
  // closes. For the program form only: it changes the whole process.
  bool claimTerminal = false;
};

class ControllerSim {
 public:
  // Opens the terminal and starts answering; throws std::system_error when it cannot.
  explicit ControllerSim(ControllerOptions options = {});
  ~ControllerSim();
  ControllerSim(const ControllerSim&) = delete;
  ControllerSim& operator=(const ControllerSim&) = delete;

  // The library's end of the terminal, e.g. "/dev/pts/5".
  std::string SlavePath() const;
  // The same as the library names it: the path below /dev, e.g. L"pts/5".
  std::string PortName() const;

  // Every command received so far, in order, ";" included.
  std::vector<std::string> Commands() const;
  std::size_t CommandCount() const;
  void ClearCommands();
  // When each of Commands() arrived, in the same order.
  std::vector<std::chrono::steady_clock::time_point> CommandTimes() const;
  // True once at least `count` commands have arrived; false when the limit passed first.
  bool WaitForCommands(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // True once `command` has arrived (also when it had arrived before the call).
  bool WaitForCommand(const std::string& command,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // Changes the behaviour from the next command on.
  void SetOptions(const ControllerOptions& options);
  ControllerOptions Options() const;
  void SetSilent(bool silent);
  void SetStatus(int code, const std::string& ext);
  void QueueRawReply(const std::string& key, const std::string& bytes);
  // Sends bytes unasked, at once (a button report, a lock reply, garbage).
  void SendRaw(const std::string& bytes);
  // Closes the terminal, as an unplugged controller would; the path goes away, and no other
  // terminal (of any program) gets its name while the simulator lives.
  void HangUp();
  bool HungUp() const;
  // Plugs a new terminal in (hanging the current one up first if it is still there), as a
  // controller whose cable is put back: its path is usually a new one, every link made with
  // LinkTo is pointed at it, and `portFile` is rewritten. The commands recorded so far stay;
  // hangUpAfter counts afresh. Returns the new path.
  std::string Replug();
  // How many terminals have been plugged in so far (1 after construction).
  std::size_t Plugs() const;
  // True once at least `count` terminals have been plugged in; false when the limit passed.
  bool WaitForPlugs(std::size_t count,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // How many descriptors the simulator holds open: its wake pipe, both ends of the terminal
  // while plugged in, and one end of each unplugged terminal whose number it keeps.
  std::size_t Descriptors() const;

  // Makes `linkPath` a symbolic link to the terminal (replacing what was there), e.g. a COM
  // port of a Wine prefix: <prefix>/dosdevices/com9; a replug points it at the new terminal,
  // so that the controller comes back under the same name. False when it could not be made.
  bool LinkTo(const std::string& linkPath) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace KELMASDK::sim
