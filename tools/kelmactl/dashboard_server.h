// The dashboard's HTTP server (Boost.Beast on Asio, one thread): requests answered by a
// handler, and event streams (server-sent events) to which a frame goes about 60 times a second.
// Each page has a queue of a few frames: a page that reads too slowly loses the oldest ones,
// one that stops reading is dropped, and neither slows the others or the seat.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "dashboard_guard.h"

namespace kelmactl {

struct HttpRequest {
  std::string method;
  std::string path;   // the target before "?"
  std::string query;  // after "?", undecoded
  std::string host;
  std::string origin;
  std::string token;  // the X-Kelma-Token header
  std::string contentType;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  // Opens an event stream instead (status and body unused).
  bool stream = false;
};

struct ServerOptions {
  ListenAddress listen;
  std::size_t maxPages = 8;         // event streams at once; more get 503
  std::size_t maxConnections = 32;  // beyond this, a new connection is closed at once
  std::size_t queuedFrames = 4;     // per page
  int framesPerSecond = 60;
};

class DashboardServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using Frames = std::function<std::string()>;
  // Binds the listener (a Failure when it cannot); nothing is served before Start.
  // `frame` makes the next frame's JSON; `greeting` the first event of a new page.
  DashboardServer(const ServerOptions& options, Handler handler, Frames frame, Frames greeting);
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  unsigned short Port() const;
  void Start();
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The value of `name` in an undecoded query ("a=1&token=x"), percent-decoded; "" when absent.
std::string QueryValue(const std::string& query, const std::string& name);

}  // namespace kelmactl
