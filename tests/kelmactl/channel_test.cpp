// The library's local channel between two processes: this test program is the seat's host (a
// seat handle on the controller simulator's terminal, the channel switched on), and kelmactl,
// in a process of its own, attaches to it and stops or resumes it. The channel's folder is a
// private folder of the test (XDG_RUNTIME_DIR), for the host and for kelmactl alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kelma.h"
#include "kelmactl_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace kelmactl_test;
using KELMASDK::test_support::WaitFor;
namespace fs = std::filesystem;

const std::string kOrigin = "pFF000080;";

bool IsMotion(const std::string& command) {
  return !command.empty() && (command[0] == 'p' || command[0] == 'a');
}

// A seat driven by this process: a gentle roll written every 5 ms from a thread of its own.
class Host {
 public:
  explicit Host(const ControllerSim& controller) : seat_(kelma_seat_create()) {
    kelma_seat_select_port(seat_, PortOf(controller).c_str());
  }
  ~Host() {
    run_ = false;
    if (writer_.joinable()) {
      writer_.join();
    }
    kelma_seat_destroy(seat_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  kelma_seat* Seat() { return seat_; }
  bool Open() {
    if (kelma_seat_open(seat_) != 0 || kelma_seat_wait_ready(seat_, 10000) != 1) {
      return false;
    }
    writer_ = std::thread([this] {
      _kelma_data_packet packet{};
      packet.speedAxis123 = packet.accelAxis123 = packet.speedAxis4 = packet.accelAxis4 = 0.5F;
      for (int i = 0; run_; ++i) {
        packet.roll = 0.2F * static_cast<float>(std::sin(i / 40.0));
        kelma_seat_write(seat_, &packet);
        std::this_thread::sleep_for(5ms);
      }
    });
    return true;
  }
  // The cycles the seat has reported so far (the host's own reading of its ring).
  uint64_t Cycles() {
    std::vector<kelma_cycle_report> reports(KELMA_CYCLE_RING);
    reports[0].size = sizeof(kelma_cycle_report);
    const int count = kelma_seat_read_cycles(seat_, reports.data(), KELMA_CYCLE_RING);
    for (int i = 0; i < count; ++i) {
      lost_ += reports[static_cast<std::size_t>(i)].lost;
    }
    if (count > 0) {
      last_ = reports[static_cast<std::size_t>(count) - 1].cycle;
    }
    return last_;
  }
  // The reports the host's own reading lost (the channel reads from a position of its own).
  uint64_t Lost() const { return lost_; }

 private:
  kelma_seat* seat_;
  std::atomic<bool> run_{true};
  std::thread writer_;
  uint64_t last_ = 0;
  uint64_t lost_ = 0;
};

class ChannelTest : public KelmactlTest {
 protected:
  void SetUp() override {
    runtime = File("runtime");
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

  Ran Channel(std::vector<std::string> args) {
    return Ctl(std::move(args), {"XDG_RUNTIME_DIR=" + runtime.string()});
  }
  fs::path Folder() const { return runtime / "kelma"; }
  fs::path Socket(const std::string& name) const { return Folder() / (name + ".sock"); }

  fs::path runtime;
  ControllerSim controller;
};

std::string Backlog(kelma_seat* seat) { return kelma_seat_get_backlog(seat); }

TEST_F(ChannelTest, OffUnlessSwitchedOnAndAskedOnlyForWhatItTakes) {
  Host host(controller);
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(WaitFor([&] { return host.Cycles() > 20; }));
  // The library-wide seat's twin has no instance to act on before kelmaOpen.
  EXPECT_EQ(kelmaSetLocalChannel("flat"), -1);
  // Off: no folder, no socket, nothing listed, and kelmactl stop says so.
  EXPECT_FALSE(fs::exists(Folder()));
  char names[256];
  EXPECT_EQ(kelma_channel_list(names, sizeof names), 0);
  Ran ran = Channel({"stop"});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.err.find("no program of this user has the library's local channel on"),
            std::string::npos)
      << ran.err;
  ran = Channel({"dashboard", "--attach"});
  EXPECT_EQ(ran.code, 1) << ran.out << ran.err;

  // On: a socket of mode 0600 in a folder of mode 0700, listed, gone again when off.
  ASSERT_EQ(kelma_seat_set_local_channel(host.Seat(), "seat-1"), 0) << Backlog(host.Seat());
  struct stat info {};
  ASSERT_EQ(lstat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700U);
  ASSERT_EQ(lstat(Socket("seat-1").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  ASSERT_EQ(kelma_channel_list(names, sizeof names), 1);
  EXPECT_STREQ(names, "seat-1\n");

  // A client sees the seat, its reports and its messages.
  char why[256];
  kelma_channel* client = kelma_channel_open("seat-1", why, sizeof why);
  ASSERT_NE(client, nullptr) << why;
  kelma_channel_status status{};
  status.size = sizeof status;
  ASSERT_EQ(kelma_channel_get_status(client, &status), 0);
  EXPECT_EQ(status.state, kelma_seat_get_state(host.Seat()));
  EXPECT_STREQ(status.name, "seat-1");
  EXPECT_STREQ(status.serial_number, kelma_seat_get_serial_number(host.Seat()));
  kelma_seat_info info1{}, info2{};
  ASSERT_EQ(kelma_seat_get_info(host.Seat(), &info1), 0);
  ASSERT_EQ(kelma_channel_get_info(client, &info2), 0);
  EXPECT_STREQ(info1.port, info2.port);
  std::vector<kelma_cycle_report> reports(64);
  reports[0].size = sizeof(kelma_cycle_report);
  uint64_t last = 0;
  ASSERT_TRUE(WaitFor([&] {
    const int n = kelma_channel_read_cycles(client, reports.data(), 64);
    for (int i = 0; i < n; ++i) {
      if (last != 0) {
        EXPECT_EQ(reports[static_cast<std::size_t>(i)].cycle, last + 1);
      }
      last = reports[static_cast<std::size_t>(i)].cycle;
    }
    return last > 100;
  }));
  int level = 0;
  char text[512];
  bool sawOn = false;
  while (kelma_channel_read_message(client, &level, text, sizeof text) == 1) {
    sawOn = sawOn || std::string(text).find("local channel seat-1 is on") != std::string::npos;
  }
  EXPECT_TRUE(sawOn);
  // Anything but park, stop and resume is refused by the library's client and, sent raw,
  // ends the sender's connection.
  EXPECT_EQ(kelma_channel_request(client, 0), -1);
  EXPECT_EQ(kelma_channel_request(client, 4), -1);
  kelma_channel_close(client);
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket("seat-1").c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char profileWrite[] = "W{\"inputs\":{}}";
    ASSERT_GT(send(fd, profileWrite, sizeof profileWrite, MSG_NOSIGNAL), 0);
    char buffer[65536];
    ssize_t got = 1;
    while (got > 0) {
      got = recv(fd, buffer, sizeof buffer, 0);  // ends when the host closes it
    }
    EXPECT_EQ(got, 0);
    close(fd);
  }
  EXPECT_TRUE(WaitFor(
      [&] { return Backlog(host.Seat()).find("an unknown request") != std::string::npos; }));
  EXPECT_EQ(kelma_seat_get_stop_state(host.Seat()), KELMA_STOP_NONE);
  EXPECT_FALSE(kelma_seat_get_origin_mode(host.Seat()));

  ASSERT_EQ(kelma_seat_set_local_channel(host.Seat(), nullptr), 0);
  EXPECT_FALSE(fs::exists(Socket("seat-1")));
  EXPECT_EQ(kelma_channel_list(names, sizeof names), 0);
}

// The folder and the name: each case refused with -1, a message, and nothing listening.
TEST_F(ChannelTest, UnsafeFoldersAndBadNamesAreRefused) {
  kelma_seat* seat = kelma_seat_create();
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* name;
    const char* message;
  };
  const fs::path elsewhere = File("elsewhere");
  const std::vector<Case> cases = {
      {"a folder others may enter",
       [&] {
         fs::create_directory(Folder());
         fs::permissions(Folder(),
                         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::replace);
       },
       "a", "is not a private folder of this user"},
      {"a link to a private folder",
       [&] {
         fs::create_directory(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(elsewhere, Folder());
       },
       "a", "is not a private folder of this user"},
      {"a name with a slash", [] {}, "../a", "is not a channel name"},
      {"a name beginning with a dot", [] {}, ".a", "is not a channel name"},
      {"a name of 49 characters", [] {}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "is not a channel name"},
      {"a file in the socket's place",
       [&] {
         fs::create_directory(Folder(), runtime);
         fs::permissions(Folder(), fs::perms::owner_all, fs::perm_options::replace);
         WriteAll(Socket("a"), "mine");
       },
       "a", "exists and is not a channel of this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Folder());
    fs::remove_all(elsewhere);
    c.make();
    kelma_seat_clear_backlog(seat);
    EXPECT_EQ(kelma_seat_set_local_channel(seat, c.name), -1);
    EXPECT_NE(Backlog(seat).find(c.message), std::string::npos) << Backlog(seat);
    char names[64];
    EXPECT_EQ(kelma_channel_list(names, sizeof names), 0);
  }
  // The file that was in the socket's place (the last case) is still there, untouched.
  EXPECT_EQ(ReadAll(Socket("a")), "mine");
  fs::remove(Socket("a"));
  // A live channel's name is taken; a stale socket of an ended process is replaced.
  kelma_seat* other = kelma_seat_create();
  ASSERT_EQ(kelma_seat_set_local_channel(seat, "b"), 0) << Backlog(seat);
  EXPECT_EQ(kelma_seat_set_local_channel(other, "b"), -1);
  EXPECT_NE(Backlog(other).find("is in use by another process"), std::string::npos);
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket("stale").c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // bound, never listened: what a crashed host leaves
  }
  EXPECT_EQ(kelma_seat_set_local_channel(other, "stale"), 0) << Backlog(other);
  // The default name is the program's.
  EXPECT_EQ(kelma_seat_set_local_channel(other, ""), 0) << Backlog(other);
  EXPECT_TRUE(fs::exists(Socket("kelmactl_channel_tests")));
  // A client checks the folder too: with the folder opened to others, nothing is listed or
  // connected.
  fs::permissions(Folder(), fs::perms::others_exec, fs::perm_options::add);
  char why[256];
  EXPECT_EQ(kelma_channel_open("b", why, sizeof why), nullptr);
  EXPECT_NE(std::string(why).find("is not a private folder"), std::string::npos) << why;
  fs::permissions(Folder(), fs::perms::others_exec, fs::perm_options::remove);
  kelma_seat_destroy(other);
  kelma_seat_destroy(seat);
}

// A client of another user: the folder keeps it out, and when the folder is opened to it the
// host's check of the peer's user refuses it. Needs root, to become another user.
TEST_F(ChannelTest, AnotherUsersClientIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "becoming another user needs root";
  }
  kelma_seat* seat = kelma_seat_create();
  ASSERT_EQ(kelma_seat_set_local_channel(seat, "mine"), 0) << Backlog(seat);
  const auto tryAsNobody = [&](bool expectConnect) {
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(3);
      }
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, Socket("mine").c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        _exit(1);  // kept out
      }
      char byte = 0;
      const ssize_t got = recv(fd, &byte, 1, 0);  // closed by the host before any greeting
      _exit(got == 0 ? 2 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
      return -1;
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), expectConnect ? 2 : 1);
    return 0;
  };
  if (tryAsNobody(false) < 0) {
    kelma_seat_destroy(seat);
    GTEST_SKIP() << "this sandbox cannot become another user";
  }
  chmod(folder.Path().c_str(), 0711);
  chmod(runtime.c_str(), 0711);
  chmod(Folder().c_str(), 0711);
  chmod(Socket("mine").c_str(), 0777);
  tryAsNobody(true);
  EXPECT_TRUE(WaitFor(
      [&] { return Backlog(seat).find("refused a client of another user") != std::string::npos; }));
  chmod(Folder().c_str(), 0700);
  chmod(runtime.c_str(), 0700);
  chmod(folder.Path().c_str(), 0700);
  kelma_seat_destroy(seat);
}

// A client that connects and never reads: the seat keeps its cycles, another client keeps
// getting every report, and the stalled one is dropped once it has taken nothing for 3 s.
TEST_F(ChannelTest, AStalledClientNeverSlowsTheSeat) {
  Host host(controller);
  ASSERT_EQ(kelma_seat_set_local_channel(host.Seat(), "seat"), 0);
  ASSERT_TRUE(host.Open());
  const int stalled = socket(AF_UNIX, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, Socket("seat").c_str());
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  char why[256];
  kelma_channel* reader = kelma_channel_open("seat", why, sizeof why);
  ASSERT_NE(reader, nullptr) << why;
  const uint64_t start = host.Cycles();
  std::vector<kelma_cycle_report> reports(256);
  uint64_t got = 0, lost = 0, last = 0;
  const auto read = [&] {
    reports[0].size = sizeof(kelma_cycle_report);
    const int n = kelma_channel_read_cycles(reader, reports.data(), 256);
    for (int i = 0; i < n; ++i) {
      const kelma_cycle_report& report = reports[static_cast<std::size_t>(i)];
      lost += report.lost;
      if (last != 0) {
        lost += report.cycle - last - 1 - report.lost;  // a gap the lost count did not tell
      }
      last = report.cycle;
      ++got;
    }
  };
  // Ends on the drop, which comes 3 s after the stalled client's buffer filled.
  ASSERT_TRUE(WaitFor(
      [&] {
        read();
        return Backlog(host.Seat()).find("dropped a client that stopped reading") !=
               std::string::npos;
      },
      30s));
  const uint64_t during = host.Cycles() - start;
  // At a cycle every 5 ms or so, the 3 s of the stall alone are some 600 cycles; a seat that
  // waited for the stalled client would have made none after its buffer filled.
  EXPECT_GT(during, 500U);
  EXPECT_GT(got, during * 9 / 10);
  EXPECT_EQ(lost, 0U);
  EXPECT_EQ(host.Lost(), 0U);
  // The stalled socket sees the end once it reads what was queued.
  char buffer[65536];
  ssize_t n = 1;
  while (n > 0) {
    n = recv(stalled, buffer, sizeof buffer, 0);
  }
  EXPECT_EQ(n, 0);
  close(stalled);
  kelma_channel_close(reader);
}

// kelmactl stop: the seat ramps to the origin and holds, sending no motion command whatever
// the host writes, until kelmactl resume; the check ends on the resume.
TEST_F(ChannelTest, KelmactlStopHoldsTheSeatUntilKelmactlResume) {
  Host host(controller);
  ASSERT_EQ(kelma_seat_set_local_channel(host.Seat(), "rig"), 0);
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(WaitFor([&] { return host.Cycles() > 50; }));
  const Ran stop = Channel({"stop", "rig"});
  ASSERT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_NE(stop.out.find("rig: stopped"), std::string::npos) << stop.out;
  ASSERT_EQ(kelma_seat_get_stop_state(host.Seat()), KELMA_STOP_HELD);
  const std::size_t held = controller.CommandCount();
  const std::vector<std::string> before = controller.Commands();
  const auto lastMotion = std::find_if(before.rbegin(), before.rend(), IsMotion);
  ASSERT_NE(lastMotion, before.rend());
  EXPECT_EQ(*lastMotion, kOrigin);
  // The host goes on writing; a few hundred cycles pass.
  const uint64_t atHold = host.Cycles();
  ASSERT_TRUE(WaitFor([&] { return host.Cycles() > atHold + 200; }));
  const auto resumeAt = std::chrono::steady_clock::now();
  const Ran resume = Channel({"resume"});  // no name: every channel of this user
  ASSERT_EQ(resume.code, 0) << resume.out << resume.err;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> all = controller.Commands();
    return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(held), all.end(),
                       [](const std::string& c) { return c[0] == 'p' && c != kOrigin; });
  }));
  const std::vector<std::string> all = controller.Commands();
  const auto times = controller.CommandTimes();
  for (std::size_t i = held; i < all.size() && times[i] < resumeAt; ++i) {
    EXPECT_FALSE(IsMotion(all[i])) << "sent during the hold: " << all[i];
  }
  EXPECT_NE(kelma_seat_get_stop_state(host.Seat()), KELMA_STOP_HELD);
}

// An HTTP GET on the dashboard, with its Host header; the first `bytes` of the answer.
std::string HttpGet(int port, const std::string& target, std::size_t bytes,
                    const std::string& extra = "", const std::string& method = "GET",
                    const std::string& body = "") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "";
  }
  const std::string request = method + " " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                              extra + "Content-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  while (answer.size() < bytes) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return answer;
}

// kelmactl dashboard --attach: the page's event stream carries the host's cycles, its Park
// goes through the channel (the wire shows the origin), and the profile is not offered.
TEST_F(ChannelTest, AnAttachedDashboardStreamsTheHostsSeatAndParksIt) {
  Host host(controller);
  ASSERT_EQ(kelma_seat_set_local_channel(host.Seat(), "game"), 0);
  ASSERT_TRUE(host.Open());
  Running dashboard({KELMACTL_PROGRAM, "dashboard", "--attach", "game"},
                    {"TMPDIR=" + folder.Path(), "XDG_RUNTIME_DIR=" + runtime.string()});
  ASSERT_TRUE(dashboard.WaitForOutput("profile changes are not offered")) << dashboard.Out();
  std::smatch match;
  const std::string out = dashboard.Out();
  ASSERT_TRUE(
      std::regex_search(out, match, std::regex(R"(127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))")));
  const int port = std::stoi(match[1]);
  const std::string token = match[2];
  const std::string stream = HttpGet(port, "/events?token=" + token, 60000);
  const std::regex cycles(R"("cycles":(\d+))");
  std::vector<uint64_t> seen;
  for (auto it = std::sregex_iterator(stream.begin(), stream.end(), cycles);
       it != std::sregex_iterator(); ++it) {
    seen.push_back(std::stoull((*it)[1]));
  }
  ASSERT_GT(seen.size(), 10U) << stream.substr(0, 400);
  EXPECT_GT(seen.back(), seen.front());
  EXPECT_NE(stream.find("\"attached\":\"game\""), std::string::npos);
  const std::string profile = HttpGet(port, "/api/profile?token=" + token, 4096);
  EXPECT_NE(profile.find("404"), std::string::npos) << profile;
  EXPECT_NE(profile.find("Attached to the local channel game"), std::string::npos) << profile;
  const std::string headers = "X-Kelma-Token: " + token + "\r\nContent-Type: application/json\r\n";
  const std::string edit = HttpGet(port, "/api/profile", 4096, headers, "POST",
                                   R"({"key":"inputs.roll.gain","value":0})");
  EXPECT_NE(edit.find("409"), std::string::npos) << edit;
  controller.ClearCommands();
  const std::string park = HttpGet(port, "/api/park", 4096, headers, "POST", "{}");
  EXPECT_NE(park.find("200"), std::string::npos) << park;
  EXPECT_TRUE(controller.WaitForCommand(kOrigin));
  EXPECT_TRUE(WaitFor([&] { return kelma_seat_get_origin_mode(host.Seat()); }));
  // The host switches the channel off: the attached dashboard ends on its own, with 1.
  ASSERT_EQ(kelma_seat_set_local_channel(host.Seat(), nullptr), 0);
  ASSERT_TRUE(dashboard.WaitForOutput("the local channel game has closed")) << dashboard.Out();
  const Ran ended = dashboard.Interrupt();
  EXPECT_EQ(ended.code, 1) << ended.out << ended.err;
}

// Ctrl-C on a kelmactl that drives the seat (dashboard, play, replay) makes the software stop:
// the wire shows a ramp to the origin and then no motion command until the seat is closed.
TEST_F(ChannelTest, CtrlCMakesTheSoftwareStop) {
  struct Case {
    std::vector<std::string> args;
    std::string ready;  // printed once the seat is driven
    std::string held;   // printed at the end
    bool moving;        // the seat moves when Ctrl-C comes, so the stop is a ramp
  };
  const std::vector<Case> cases = {
      {{"dashboard", "--port", PortOf(controller), "--demo"},
       "Ctrl-C makes the software stop",
       "the seat holds at its origin",
       true},
      {{"play", "--game", "forza", "--port", PortOf(controller)},
       "listening for",
       "the seat holds at its origin",
       false},
      // A recording's own origin-mode stretch may be playing when Ctrl-C comes: no ramp asked.
      {{"replay", File("known.krec").string(), "--port", PortOf(controller), "--loop"},
       "] ",
       "stopped by Ctrl-C before record",
       false},
  };
  WriteAll(File("known.krec"), KnownRecording());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    controller.ClearCommands();
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), KELMACTL_PROGRAM);
    Running program(argv, {"TMPDIR=" + folder.Path(), "XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_TRUE(program.WaitForOutput(c.ready)) << program.Out();
    ASSERT_TRUE(controller.WaitForCommand("key;"));
    // The seat moves (dashboard: its demo motion) or holds parked (play: no game yet).
    ASSERT_TRUE(WaitFor([&] {
      const Motion m = MotionOf(controller);
      return std::count_if(m.commands.begin(), m.commands.end(),
                           [](const std::string& s) { return s[0] == 'p'; }) > 40;
    }));
    const std::size_t before = controller.CommandCount();
    const Ran ran = program.Interrupt();
    EXPECT_NE(ran.out.find(c.held), std::string::npos) << ran.out << ran.err;
    const std::vector<std::string> all = controller.Commands();
    std::vector<std::string> positions;
    for (std::size_t i = before; i < all.size(); ++i) {
      if (IsMotion(all[i])) {
        positions.push_back(all[i]);
      }
    }
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), kOrigin);
    if (c.moving) {
      // Not one jump: the stop ramps over the stop time, many cycles of positions.
      EXPECT_GT(std::count_if(positions.begin(), positions.end(),
                              [](const std::string& s) { return s != kOrigin; }),
                20);
    }
  }
}

}  // namespace
