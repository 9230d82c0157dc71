#include "controller_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace KELMASDK::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Commands longer than this without a ";" are noise; they are dropped.
constexpr std::size_t kMaxCommand = 4096;

// How many unplugged terminals keep their numbers; a simulator replugged more often than this
// gives the oldest names back.
constexpr std::size_t kMaxUnplugged = 256;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool IsHex(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// The length of each model's position command, "p" and ";" included; 0 for a model that takes
// none.
constexpr auto kPositionCommandLengths = [] {
  std::array<std::size_t, kDeviceModels.size()> lengths{};
  for (std::size_t i = 0; i < kDeviceModels.size(); ++i) {
    const int actuators = kDeviceModels[i].actuators;
    lengths[i] = actuators > 0 ? 2 + 2 * static_cast<std::size_t>(actuators) : 0;
  }
  return lengths;
}();

bool IsPositionCommandLength(std::size_t n) {
  return n != 0 && std::find(kPositionCommandLengths.begin(), kPositionCommandLengths.end(), n) !=
                       kPositionCommandLengths.end();
}

// "a" for a speed and acceleration command, "p" for a position command, else the command.
std::string KindOf(const std::string& command) {
  const std::size_t n = command.size();
  if (n == 10 && command[0] == 'a' && command[9] == ';' && IsHex(command, 1, 8)) {
    return "a";
  }
  if (IsPositionCommandLength(n) && command[0] == 'p' && command[n - 1] == ';' &&
      IsHex(command, 1, n - 2)) {
    return "p";
  }
  return command;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

struct ControllerSim::State {
  struct Output {
    Clock::time_point due;
    std::string bytes;
  };

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  ControllerOptions options;
  std::vector<std::string> commands;
  // When each command's ";" arrived, one entry per command.
  std::vector<Clock::time_point> commandTimes;
  std::size_t received = 0;
  std::deque<Output> queue;
  std::string unsent;
  std::string partial;
  std::string slavePath;
  int master = -1;
  // Held open so that the terminal keeps its settings and the master never sees a hang-up
  // while the library has its end closed (between discoveries, for instance).
  int slave = -1;
  // The ends of the unplugged terminals, oldest first, held while the simulator lives (up to
  // kMaxUnplugged): their paths are gone, and their numbers cannot be given to another
  // program's terminal meanwhile, so that a stale name (a remembered-port file written before a
  // replug, say) never leads to somebody else's terminal. Released at the next plug-in instead,
  // a name would be free again just when a discovery is about to try it.
  std::deque<int> unpluggedSlaves;
  int wakeRead = -1;
  int wakeWrite = -1;
  bool stop = false;
  bool hangUpRequested = false;
  bool replugRequested = false;
  bool hungUp = false;
  bool endlessOn = false;
  Clock::time_point endlessNext;
  Clock::time_point hungUpAt;
  std::size_t plugs = 0;
  std::size_t hangUps = 0;
  std::string plugError;
  std::vector<std::string> links;
  std::thread worker;

  void Wake() const {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeWrite, &byte, 1);
  }

  // With the mutex held.
  void CloseTerminal() {
    CloseIfOpen(master);
    if (slave >= 0) {
      unpluggedSlaves.push_back(slave);
      slave = -1;
    }
    while (unpluggedSlaves.size() > kMaxUnplugged) {
      CloseIfOpen(unpluggedSlaves.front());
      unpluggedSlaves.pop_front();
    }
    hungUp = true;
    // A controller that is plugged in again has started afresh.
    endlessOn = false;
    ++hangUps;
    hungUpAt = Clock::now();
    queue.clear();
    unsent.clear();
    changed.notify_all();
  }

  // With the mutex held, before the worker runs or on the worker: plugs a new terminal in.
  // Throws std::system_error when no terminal can be made.
  void OpenTerminal() {
    int newMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (newMaster < 0) {
      ThrowErrno("posix_openpt");
    }
    fcntl(newMaster, F_SETFD, FD_CLOEXEC);
    char name[128];
    if (grantpt(newMaster) != 0 || unlockpt(newMaster) != 0 ||
        ptsname_r(newMaster, name, sizeof(name)) != 0) {
      const int error = errno;
      CloseIfOpen(newMaster);
      errno = error;
      ThrowErrno("pseudo-terminal");
    }
    const int newSlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (newSlave < 0) {
      const int error = errno;
      CloseIfOpen(newMaster);
      errno = error;
      ThrowErrno("open slave");
    }
    if (options.claimTerminal) {
      // The first plug-in makes this process a session leader; a hang-up took the old
      // terminal away from the session, so the new one can be claimed in its place.
      setsid();
      ioctl(newSlave, TIOCSCTTY, 0);
    }
    // Raw on the controller's side too: no echo of the library's commands, no line editing.
    termios settings{};
    tcgetattr(newSlave, &settings);
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    tcsetattr(newSlave, TCSANOW, &settings);
    fcntl(newMaster, F_SETFL, fcntl(newMaster, F_GETFL) | O_NONBLOCK);
    master = newMaster;
    slave = newSlave;
    slavePath = name;
    hungUp = false;
    received = 0;
    partial.clear();
    ++plugs;
    for (const std::string& link : links) {
      unlink(link.c_str());
      [[maybe_unused]] const int linked = symlink(slavePath.c_str(), link.c_str());
    }
    WritePortFile();
    changed.notify_all();
  }

  // With the mutex held.
  void WritePortFile() const {
    if (options.portFile.empty()) {
      return;
    }
    const std::string port = slavePath.substr(std::string("/dev/").size());
    const int fd = open(options.portFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = write(fd, port.data(), port.size());
      close(fd);
    }
  }

  // With the mutex held, on the worker: the hang-ups and plug-ins that are due.
  void ChangePlug(Clock::time_point now) {
    // Closed here only, so that no descriptor is closed while poll watches it.
    if (hangUpRequested) {
      hangUpRequested = false;
      if (!hungUp) {
        CloseTerminal();
      }
    }
    const bool comeBack =
        hungUp && options.replugAfter.count() >= 0 && now >= hungUpAt + options.replugAfter;
    if (replugRequested || comeBack) {
      replugRequested = false;
      if (!hungUp) {
        CloseTerminal();
      }
      try {
        OpenTerminal();
      } catch (const std::system_error& error) {
        plugError = error.what();
        hungUpAt = now;
        changed.notify_all();
      }
    }
  }

  bool Matches(const std::set<std::string>& keys, const std::string& command,
               const std::string& kind) const {
    return keys.count(command) != 0 || keys.count(kind) != 0;
  }

  void Schedule(Clock::time_point due, const std::string& bytes) {
    Schedule(due, bytes, options.byteGap);
  }

  void Schedule(Clock::time_point due, const std::string& bytes, std::chrono::milliseconds gap) {
    if (gap.count() != 0 && bytes.size() >= 2) {
      for (const char byte : bytes) {
        queue.push_back(Output{due, std::string(1, byte)});
        due += gap;
      }
      return;
    }
    if (options.pieceBytes == 0 && options.splitGap.count() == 0) {
      queue.push_back(Output{due, bytes});
      return;
    }
    // A line delivers its bytes no faster than its pace, also behind a reply still going out.
    if (options.pieceBytes != 0 && !queue.empty()) {
      due = std::max(due, queue.back().due + options.pieceInterval);
    }
    const std::size_t piece = options.pieceBytes == 0 ? bytes.size() : options.pieceBytes;
    const std::size_t split = options.splitGap.count() == 0 ? bytes.size() : bytes.size() / 2;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t count = std::min(piece, bytes.size() - at);
      if (at < split && at + count > split) {
        count = split - at;
      }
      queue.push_back(Output{due, bytes.substr(at, count)});
      at += count;
      if (options.pieceBytes != 0) {
        due += options.pieceInterval;
      }
      if (at == split) {
        due += options.splitGap;
      }
    }
  }

  // The entry of `table` for the command, or else for its kind.
  template <typename Value>
  const Value* Lookup(const std::map<std::string, Value>& table, const std::string& command,
                      const std::string& kind) const {
    if (auto it = table.find(command); it != table.end()) {
      return &it->second;
    }
    if (auto it = table.find(kind); it != table.end()) {
      return &it->second;
    }
    return nullptr;
  }

  // With the mutex held.
  void Answer(const std::string& command) {
    commands.push_back(command);
    commandTimes.push_back(Clock::now());
    ++received;
    changed.notify_all();
    if (options.hangUpAfter != 0 && received >= options.hangUpAfter) {
      CloseTerminal();
      return;
    }
    const std::string kind = KindOf(command);
    if (!endlessOn && !options.endless.bytes.empty() &&
        Matches(options.endless.after, command, kind)) {
      endlessOn = true;
      endlessNext = Clock::now();
    }
    if (endlessOn || options.silent || Matches(options.silentFor, command, kind)) {
      return;
    }
    const auto* delayed = Lookup(options.delayFor, command, kind);
    const Clock::time_point due = Clock::now() + (delayed ? *delayed : options.replyDelay);
    const auto* gapped = Lookup(options.byteGapFor, command, kind);
    const std::chrono::milliseconds gap = gapped ? *gapped : options.byteGap;
    for (const std::string& key : {command, kind}) {
      auto raw = options.rawReplies.find(key);
      if (raw != options.rawReplies.end() && !raw->second.empty()) {
        Schedule(due, raw->second.front(), gap);
        raw->second.erase(raw->second.begin());
        return;
      }
    }
    const std::string& end = options.lineEnd;
    if (command == "d;") {
      Schedule(due, options.identification + end, gap);
    } else if (command == "v;") {
      Schedule(due, options.version + end, gap);
    } else if (command == "c;") {
      Clock::time_point at = due;
      for (std::size_t i = 0; i < options.startReplies.size(); ++i) {
        if (i > 0) {
          at += options.startLineDelay;
        }
        Schedule(at, options.startReplies[i] + end, gap);
      }
    } else if (command == "key;") {
      Schedule(due, options.serialNumber + end, gap);
    } else if (kind == "a" || kind == "p") {
      char code[16];
      std::snprintf(code, sizeof(code), "%02d", options.statusCode);
      Schedule(due, "KELMA-STATUS-" + std::string(code) + "-EXT4-" + options.statusExt + end, gap);
    }
  }

  // With the mutex held.
  void Take(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !hungUp; ++i) {
      partial.push_back(data[i]);
      if (data[i] == ';') {
        std::string command;
        command.swap(partial);
        Answer(command);
      } else if (partial.size() > kMaxCommand) {
        partial.clear();
      }
    }
  }

  void Run() {
    // Pieces some 87 us apart: the default timer slack of 50 us would stretch them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock lock(mutex);
    while (!stop) {
      const Clock::time_point now = Clock::now();
      ChangePlug(now);
      // One serial line: replies leave in the order they were made; a paced line one piece per
      // write, as a line hands its bytes over.
      while (!queue.empty() && queue.front().due <= now &&
             (options.pieceBytes == 0 || unsent.empty())) {
        unsent += queue.front().bytes;
        queue.pop_front();
      }
      // Held back while the terminal is full, so that a reader that stops reading does not
      // make this grow.
      if (endlessOn && !hungUp && now >= endlessNext && unsent.size() < kMaxCommand) {
        unsent += options.endless.bytes;
        endlessNext = now + options.endless.every;
      }
      Clock::time_point wakeAt = Clock::time_point::max();
      if (!queue.empty()) {
        wakeAt = queue.front().due;
      } else if (endlessOn && !hungUp) {
        wakeAt = endlessNext;
      } else if (hungUp && options.replugAfter.count() >= 0) {
        wakeAt = hungUpAt + options.replugAfter;
      }
      timespec timeout{};
      timespec* timeoutOrNone = nullptr;
      if (wakeAt != Clock::time_point::max()) {
        const auto wait = std::clamp<Clock::duration>(wakeAt - now, Clock::duration::zero(),
                                                      std::chrono::seconds(60));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        timeoutOrNone = &timeout;
      }
      pollfd fds[2] = {{wakeRead, POLLIN, 0}, {master, 0, 0}};
      nfds_t count = 1;
      if (master >= 0) {
        fds[1].events = static_cast<short>(POLLIN | (unsent.empty() ? 0 : POLLOUT));
        count = 2;
      }
      lock.unlock();
      const int ready = ppoll(fds, count, timeoutOrNone, nullptr);
      lock.lock();
      if (ready <= 0) {
        continue;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        char drain[64];
        while (read(wakeRead, drain, sizeof(drain)) > 0) {
        }
      }
      // The terminal may have been closed while the lock was free.
      if (count < 2 || master < 0 || master != fds[1].fd) {
        continue;
      }
      if ((fds[1].revents & POLLIN) != 0) {
        char buffer[256];
        const ssize_t got = read(master, buffer, sizeof(buffer));
        if (got > 0) {
          Take(buffer, static_cast<std::size_t>(got));
        }
      }
      if (master >= 0 && (fds[1].revents & POLLOUT) != 0 && !unsent.empty()) {
        const ssize_t sent = write(master, unsent.data(), unsent.size());
        if (sent > 0) {
          unsent.erase(0, static_cast<std::size_t>(sent));
        }
      }
    }
  }
};

ControllerSim::ControllerSim(ControllerOptions options) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ThrowErrno("pipe2");
  }
  s.wakeRead = wake[0];
  s.wakeWrite = wake[1];
  try {
    s.OpenTerminal();
  } catch (...) {
    CloseIfOpen(s.wakeRead);
    CloseIfOpen(s.wakeWrite);
    throw;
  }
  s.worker = std::thread([state = state_] { state->Run(); });
}

ControllerSim::~ControllerSim() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->Wake();
  state_->worker.join();
  CloseIfOpen(state_->master);
  CloseIfOpen(state_->slave);
  for (int& unplugged : state_->unpluggedSlaves) {
    CloseIfOpen(unplugged);
  }
  CloseIfOpen(state_->wakeRead);
  CloseIfOpen(state_->wakeWrite);
}

std::string ControllerSim::SlavePath() const {
  std::lock_guard lock(state_->mutex);
  return state_->slavePath;
}

std::string ControllerSim::PortName() const {
  return SlavePath().substr(std::string("/dev/").size());
}

std::vector<std::string> ControllerSim::Commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->commands;
}

std::size_t ControllerSim::CommandCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->commands.size();
}

void ControllerSim::ClearCommands() {
  std::lock_guard lock(state_->mutex);
  state_->commands.clear();
  state_->commandTimes.clear();
}

std::vector<std::chrono::steady_clock::time_point> ControllerSim::CommandTimes() const {
  std::lock_guard lock(state_->mutex);
  return state_->commandTimes;
}

bool ControllerSim::WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->commands.size() >= count; });
}

bool ControllerSim::WaitForCommand(const std::string& command,
                                   std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] {
    const auto& all = state_->commands;
    return std::find(all.begin(), all.end(), command) != all.end();
  });
}

void ControllerSim::SetOptions(const ControllerOptions& options) {
  std::lock_guard lock(state_->mutex);
  state_->options = options;
  // A new replugAfter may be due already.
  state_->Wake();
}

ControllerOptions ControllerSim::Options() const {
  std::lock_guard lock(state_->mutex);
  return state_->options;
}

void ControllerSim::SetSilent(bool silent) {
  std::lock_guard lock(state_->mutex);
  state_->options.silent = silent;
}

void ControllerSim::SetStatus(int code, const std::string& ext) {
  std::lock_guard lock(state_->mutex);
  state_->options.statusCode = code;
  state_->options.statusExt = ext;
}

void ControllerSim::QueueRawReply(const std::string& key, const std::string& bytes) {
  std::lock_guard lock(state_->mutex);
  state_->options.rawReplies[key].push_back(bytes);
}

void ControllerSim::SendRaw(const std::string& bytes) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->hungUp) {
      return;
    }
    state_->Schedule(Clock::now(), bytes);
  }
  state_->Wake();
}

void ControllerSim::HangUp() {
  std::unique_lock lock(state_->mutex);
  if (state_->hungUp) {
    return;
  }
  const std::size_t before = state_->hangUps;
  state_->hangUpRequested = true;
  state_->Wake();
  // Counted rather than tested: with replugAfter 0 the terminal may be back already.
  state_->changed.wait(lock, [&] { return state_->hangUps > before; });
}

bool ControllerSim::HungUp() const {
  std::lock_guard lock(state_->mutex);
  return state_->hungUp;
}

std::string ControllerSim::Replug() {
  std::unique_lock lock(state_->mutex);
  const std::size_t before = state_->plugs;
  state_->plugError.clear();
  state_->replugRequested = true;
  state_->Wake();
  state_->changed.wait(lock, [&] { return state_->plugs > before || !state_->plugError.empty(); });
  if (state_->plugs == before) {
    throw std::system_error(std::make_error_code(std::errc::no_such_device), state_->plugError);
  }
  return state_->slavePath;
}

std::size_t ControllerSim::Plugs() const {
  std::lock_guard lock(state_->mutex);
  return state_->plugs;
}

bool ControllerSim::WaitForPlugs(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->plugs >= count; });
}

std::size_t ControllerSim::Descriptors() const {
  std::lock_guard lock(state_->mutex);
  const State& s = *state_;
  std::size_t count = s.unpluggedSlaves.size();
  for (const int fd : {s.wakeRead, s.wakeWrite, s.master, s.slave}) {
    count += fd >= 0 ? 1 : 0;
  }
  return count;
}

bool ControllerSim::LinkTo(const std::string& linkPath) const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string>& links = state_->links;
  if (std::find(links.begin(), links.end(), linkPath) == links.end()) {
    links.push_back(linkPath);
  }
  unlink(linkPath.c_str());
  return symlink(state_->slavePath.c_str(), linkPath.c_str()) == 0;
}

}  // namespace KELMASDK::sim
