// The dashboard's answers: the page and its files, the event stream, the profile's values and
// edits, and park / resume / stop; every request checked by the guard first.
#pragma once

#include <optional>
#include <string>

#include "dashboard_feed.h"
#include "dashboard_guard.h"
#include "dashboard_profile.h"
#include "dashboard_server.h"
#include "dashboard_source.h"
#include "kelma.h"

namespace kelmactl {

class DashboardApp {
 public:
  // `profile`: the file named on the command line, else the one the library makes active.
  // A source without a seat handle (attached through a channel) offers no profile.
  DashboardApp(SeatSource& source, Feed& feed, const RequestGuard& guard,
               std::optional<std::string> profile);

  HttpResponse Handle(const HttpRequest& request);
  // The first event of a page: the recent messages.
  std::string Greeting();

 private:
  HttpResponse Change(const HttpRequest& request);
  std::optional<ProfileFile> Profile();

  // Why the profile is not offered when attached; "" otherwise.
  std::string AttachedNote() const;

  SeatSource& source_;
  kelma_seat* seat_;
  Feed& feed_;
  const RequestGuard& guard_;
  std::optional<std::string> chosen_;
};

}  // namespace kelmactl
