// kelmactl status: the start-up as the library runs it, then the controller's state.
#include <picojson.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "commands.h"
#include "console.h"
#include "kelma.h"
#include "seat_session.h"

namespace kelmactl {
namespace {

struct Snapshot {
  int state = -1;
  bool running = false;
  int ext4 = 0;
  std::string serialNumber;
  std::string device;
  // The port the controller was found on.
  std::string port;
  std::vector<std::string> backlog;
};

Snapshot Take(kelma_seat* seat, std::vector<std::string>& backlog) {
  Snapshot s;
  s.state = kelma_seat_get_state(seat);
  s.running = kelma_seat_is_running(seat);
  s.ext4 = kelma_seat_get_status_ext4(seat);
  s.serialNumber = kelma_seat_get_serial_number(seat);
  // Where the seat's controller is: known while its loop runs.
  kelma_seat_info info{};
  if (kelma_seat_get_info(seat, &info) == 0) {
    s.device = info.identification;
    s.port = info.port;
  }
  std::istringstream text(kelmaGetBackLog());
  kelmaClearBackLog();
  for (std::string line; std::getline(text, line);) {
    backlog.push_back(line);
  }
  s.backlog = backlog;
  return s;
}

std::string Line(const Snapshot& s) {
  return "state " + std::to_string(s.state) + " (" + kelma_state_name(s.state) + ")  running " +
         (s.running ? "yes" : "no") + "  EXT4 " + std::to_string(s.ext4) + "  serial " +
         (s.serialNumber.empty() ? "-" : s.serialNumber) + "  device " +
         (s.device.empty() ? "-" : s.device) + "  port " + (s.port.empty() ? "-" : s.port) +
         "  backlog " + std::to_string(s.backlog.size());
}

std::string Json(const Snapshot& s) {
  picojson::object o;
  o["state"] = picojson::value(static_cast<double>(s.state));
  o["stateName"] = picojson::value(kelma_state_name(s.state));
  o["running"] = picojson::value(s.running);
  o["statusEXT4"] = picojson::value(static_cast<double>(s.ext4));
  o["serialNumber"] = picojson::value(s.serialNumber);
  o["device"] = picojson::value(s.device);
  o["port"] = picojson::value(s.port);
  picojson::array lines;
  for (const std::string& line : s.backlog) {
    lines.emplace_back(line);
  }
  o["backlog"] = picojson::value(lines);
  return picojson::value(o).serialize();
}

// The live view: the status line and the latest backlog messages.
std::string View(const Snapshot& s) {
  std::string text = Line(s);
  const std::size_t shown = std::min<std::size_t>(s.backlog.size(), 6);
  for (std::size_t i = s.backlog.size() - shown; i < s.backlog.size(); ++i) {
    text += "\n  " + s.backlog[i];
  }
  return text;
}

}  // namespace

int RunStatus(Arguments& args) {
  const std::optional<std::string> port = args.Option("--port");
  const std::optional<std::string> seat = args.Option("--seat");
  const bool once = args.Flag("--once");
  const bool json = args.Flag("--json");
  args.Done();
  CheckPortAndSeat(port, seat);
  CatchInterrupt();
  kelmaClearBackLog();
  SeatSession session(port, false, seat);
  std::string why;
  const bool started = session.Start(why);
  if (started) {
    // The port and the identification are told once the loop runs, after the start-up's pause.
    while (!kelma_seat_is_ready(session.Seat()) && kelma_seat_is_running(session.Seat())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::vector<std::string> backlog;
  if (once || !started) {
    // Without a controller the update thread goes on to listen for a LAN unit; once it has
    // ended, the state is the connection's own.
    if (!started) {
      session.Close();
    }
    const Snapshot s = Take(session.Seat(), backlog);
    session.Close();
    std::cout << (json ? Json(s) : Line(s)) << "\n";
    if (!started) {
      throw Failure(why);
    }
    return kExitOk;
  }
  LiveLine live;
  while (!Interrupted() && kelma_seat_is_running(session.Seat())) {
    const Snapshot s = Take(session.Seat(), backlog);
    if (json) {
      live.Show(Json(s));
    } else {
      live.Show(View(s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const Snapshot last = Take(session.Seat(), backlog);
  live.Show(json ? Json(last) : View(last));
  live.Finish();
  session.Close();
  return last.state > 6 || Interrupted() ? kExitOk : kExitFailure;
}

}  // namespace kelmactl
