// The dashboard's answers: the page and its files, the event stream, the profile's values and
// edits, and park / resume / stop; every request checked by the guard first.
#pragma once

#include <optional>
#include <string>

#include "dashboard_feed.h"
#include "dashboard_guard.h"
#include "dashboard_profile.h"
#include "dashboard_server.h"
#include "kelma.h"

namespace kelmactl {

class DashboardApp {
 public:
  // `profile`: the file named on the command line, else the one the library makes active.
  DashboardApp(kelma_seat* seat, Feed& feed, const RequestGuard& guard,
               std::optional<std::string> profile);

  HttpResponse Handle(const HttpRequest& request);
  // The first event of a page: the recent messages.
  std::string Greeting();

 private:
  HttpResponse Change(const HttpRequest& request);
  std::optional<ProfileFile> Profile();

  kelma_seat* seat_;
  Feed& feed_;
  const RequestGuard& guard_;
  std::optional<std::string> chosen_;
};

}  // namespace kelmactl
