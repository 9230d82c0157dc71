#include "controller_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

// "a" for a speed and acceleration command, "p" for a position command, else the command.
std::string KindOf(const std::string& command) {
  const std::size_t n = command.size();
  if (n == 10 && command[0] == 'a' && command[9] == ';' && IsHex(command, 1, 8)) {
    return "a";
  }
  if ((n == 10 || n == 14) && command[0] == 'p' && command[n - 1] == ';' &&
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
  std::size_t received = 0;
  std::deque<Output> queue;
  std::string unsent;
  std::string partial;
  std::string slavePath;
  int master = -1;
  // Held open so that the terminal keeps its settings and the master never sees a hang-up
  // while the library has its end closed (between discoveries, for instance).
  int slave = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  bool stop = false;
  bool hangUpRequested = false;
  bool hungUp = false;
  std::thread worker;

  void Wake() const {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeWrite, &byte, 1);
  }

  // With the mutex held.
  void CloseTerminal() {
    CloseIfOpen(master);
    CloseIfOpen(slave);
    hungUp = true;
    queue.clear();
    unsent.clear();
    changed.notify_all();
  }

  bool Matches(const std::set<std::string>& keys, const std::string& command,
               const std::string& kind) const {
    return keys.count(command) != 0 || keys.count(kind) != 0;
  }

  void Schedule(Clock::time_point due, std::string bytes) {
    if (options.byteGap.count() == 0 || bytes.size() < 2) {
      queue.push_back(Output{due, std::move(bytes)});
      return;
    }
    for (const char byte : bytes) {
      queue.push_back(Output{due, std::string(1, byte)});
      due += options.byteGap;
    }
  }

  // With the mutex held.
  void Answer(const std::string& command) {
    commands.push_back(command);
    ++received;
    changed.notify_all();
    if (options.hangUpAfter != 0 && received >= options.hangUpAfter) {
      CloseTerminal();
      return;
    }
    const std::string kind = KindOf(command);
    if (options.silent || Matches(options.silentFor, command, kind)) {
      return;
    }
    std::chrono::milliseconds delay = options.replyDelay;
    if (auto it = options.delayFor.find(command); it != options.delayFor.end()) {
      delay = it->second;
    } else if (auto byKind = options.delayFor.find(kind); byKind != options.delayFor.end()) {
      delay = byKind->second;
    }
    const Clock::time_point due = Clock::now() + delay;
    for (const std::string& key : {command, kind}) {
      auto raw = options.rawReplies.find(key);
      if (raw != options.rawReplies.end() && !raw->second.empty()) {
        Schedule(due, raw->second.front());
        raw->second.erase(raw->second.begin());
        return;
      }
    }
    const std::string& end = options.lineEnd;
    if (command == "d;") {
      Schedule(due, options.identification + end);
    } else if (command == "v;") {
      Schedule(due, options.version + end);
    } else if (command == "c;") {
      Clock::time_point at = due;
      for (std::size_t i = 0; i < options.startReplies.size(); ++i) {
        if (i > 0) {
          at += options.startLineDelay;
        }
        Schedule(at, options.startReplies[i] + end);
      }
    } else if (command == "key;") {
      Schedule(due, options.serialNumber + end);
    } else if (kind == "a" || kind == "p") {
      char code[16];
      std::snprintf(code, sizeof(code), "%02d", options.statusCode);
      Schedule(due, "KELMA-STATUS-" + std::string(code) + "-EXT4-" + options.statusExt + end);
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
    std::unique_lock lock(mutex);
    while (!stop) {
      // Closed here only, so that no descriptor is closed while poll watches it.
      if (hangUpRequested && !hungUp) {
        CloseTerminal();
      }
      const Clock::time_point now = Clock::now();
      // One serial line: replies leave in the order they were made.
      while (!queue.empty() && queue.front().due <= now) {
        unsent += queue.front().bytes;
        queue.pop_front();
      }
      int timeoutMs = -1;
      if (!queue.empty()) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - now).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
      }
      pollfd fds[2] = {{wakeRead, POLLIN, 0}, {master, 0, 0}};
      nfds_t count = 1;
      if (master >= 0) {
        fds[1].events = static_cast<short>(POLLIN | (unsent.empty() ? 0 : POLLOUT));
        count = 2;
      }
      lock.unlock();
      const int ready = poll(fds, count, timeoutMs);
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
  s.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (s.master < 0) {
    ThrowErrno("posix_openpt");
  }
  fcntl(s.master, F_SETFD, FD_CLOEXEC);
  char name[128];
  if (grantpt(s.master) != 0 || unlockpt(s.master) != 0 ||
      ptsname_r(s.master, name, sizeof(name)) != 0) {
    const int error = errno;
    CloseIfOpen(s.master);
    errno = error;
    ThrowErrno("pseudo-terminal");
  }
  s.slavePath = name;
  s.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.slave < 0) {
    const int error = errno;
    CloseIfOpen(s.master);
    errno = error;
    ThrowErrno("open slave");
  }
  if (s.options.claimTerminal) {
    setsid();
    ioctl(s.slave, TIOCSCTTY, 0);
  }
  // Raw on the controller's side too: no echo of the library's commands, no line editing.
  termios settings{};
  tcgetattr(s.slave, &settings);
  cfmakeraw(&settings);
  cfsetispeed(&settings, B115200);
  cfsetospeed(&settings, B115200);
  tcsetattr(s.slave, TCSANOW, &settings);
  fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    CloseIfOpen(s.master);
    CloseIfOpen(s.slave);
    errno = error;
    ThrowErrno("pipe2");
  }
  s.wakeRead = wake[0];
  s.wakeWrite = wake[1];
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
  CloseIfOpen(state_->wakeRead);
  CloseIfOpen(state_->wakeWrite);
}

std::string ControllerSim::SlavePath() const { return state_->slavePath; }

std::wstring ControllerSim::PortName() const {
  const std::string path = state_->slavePath.substr(std::string("/dev/").size());
  return std::wstring(path.begin(), path.end());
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
  state_->hangUpRequested = true;
  state_->Wake();
  state_->changed.wait(lock, [&] { return state_->hungUp; });
}

bool ControllerSim::HungUp() const {
  std::lock_guard lock(state_->mutex);
  return state_->hungUp;
}

bool ControllerSim::LinkTo(const std::string& linkPath) const {
  unlink(linkPath.c_str());
  return symlink(state_->slavePath.c_str(), linkPath.c_str()) == 0;
}

}  // namespace KELMASDK::sim
