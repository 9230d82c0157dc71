// kelmactl status: the start-up as the library runs it, then the controller's state.
#include <picojson.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "commands.h"
#include "console.h"
#include "engine/status_queries.h"
#include "serial/device_bridge.h"
#include "session.h"

namespace kelmactl {
namespace {

using namespace KELMASDK;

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

Snapshot Take(Session& session, std::vector<std::string>& backlog) {
  ClientContext& context = session.Context();
  Snapshot s;
  s.state = QueryState(context);
  s.running = QueryRunning(context);
  s.ext4 = QueryStatusEXT4(context);
  char serial[64];
  CopySerialNumber(context, serial, sizeof(serial));
  s.serialNumber = serial;
  if (context.links.serial.bridge) {
    s.device = context.links.serial.bridge->GetDeviceName();
    if (const auto* link = dynamic_cast<const DeviceBridge*>(context.links.serial.bridge.get())) {
      s.port = link->PortName();
    }
  }
  std::istringstream text(Debug::GetBackLog());
  Debug::ClearBackLog();
  for (std::string line; std::getline(text, line);) {
    backlog.push_back(line);
  }
  s.backlog = backlog;
  return s;
}

std::string Line(const Snapshot& s) {
  return "state " + std::to_string(s.state) + " (" + StateName(s.state) + ")  running " +
         (s.running ? "yes" : "no") + "  EXT4 " + std::to_string(s.ext4) + "  serial " +
         (s.serialNumber.empty() ? "-" : s.serialNumber) + "  device " +
         (s.device.empty() ? "-" : s.device) + "  port " + (s.port.empty() ? "-" : s.port) +
         "  backlog " + std::to_string(s.backlog.size());
}

std::string Json(const Snapshot& s) {
  picojson::object o;
  o["state"] = picojson::value(static_cast<double>(s.state));
  o["stateName"] = picojson::value(StateName(s.state));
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
  Debug::ClearBackLog();
  Session session(port, false, seat);
  std::string why;
  const bool started = session.Start(why);
  std::vector<std::string> backlog;
  if (once || !started) {
    // Without a controller the update thread goes on to listen for a LAN unit; once it has
    // ended, the state is the connection's own.
    if (!started) {
      session.Close();
    }
    const Snapshot s = Take(session, backlog);
    session.Close();
    std::cout << (json ? Json(s) : Line(s)) << "\n";
    if (!started) {
      throw Failure(why);
    }
    return kExitOk;
  }
  LiveLine live;
  while (!Interrupted() && session.Context().running.load()) {
    const Snapshot s = Take(session, backlog);
    if (json) {
      live.Show(Json(s));
    } else {
      live.Show(View(s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const Snapshot last = Take(session, backlog);
  live.Show(json ? Json(last) : View(last));
  live.Finish();
  session.Close();
  return last.state > 6 || Interrupted() ? kExitOk : kExitFailure;
}

}  // namespace kelmactl
