#include "dashboard_app.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "embedded_files.h"
#include "picojson.h"

namespace kelmactl {
namespace {

HttpResponse Json(int status, const std::string& body) {
  return {status, "application/json", body};
}

HttpResponse Message(int status, const std::string& message) {
  return Json(status, "{\"message\":" + JsonText(message) + "}");
}

// The page's files: "/" is index.html.
std::optional<HttpResponse> PageFile(const std::string& path) {
  const std::string name = path == "/" ? "index.html" : path.substr(1);
  std::size_t count = 0;
  const EmbeddedFile* files = EmbeddedFiles(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (name == files[i].name) {
      const std::string extension = name.substr(name.rfind('.') + 1);
      const char* type = extension == "html"  ? "text/html; charset=utf-8"
                         : extension == "css" ? "text/css; charset=utf-8"
                         : extension == "js"  ? "text/javascript; charset=utf-8"
                                              : "application/octet-stream";
      return HttpResponse{
          200, type, std::string(reinterpret_cast<const char*>(files[i].bytes), files[i].size)};
    }
  }
  return std::nullopt;
}

// The last line of the seat's backlog: why a profile was refused.
std::string LastMessage(kelma_seat* seat) {
  std::string backlog = kelma_seat_get_backlog(seat);
  while (!backlog.empty() && backlog.back() == '\n') {
    backlog.pop_back();
  }
  return backlog.substr(backlog.rfind('\n') + 1);
}

}  // namespace

DashboardApp::DashboardApp(SeatSource& source, Feed& feed, const RequestGuard& guard,
                           std::optional<std::string> profile)
    : source_(source),
      seat_(source.Seat()),
      feed_(feed),
      guard_(guard),
      chosen_(std::move(profile)) {}

std::string DashboardApp::AttachedNote() const {
  return seat_ != nullptr ? ""
                          : "Attached to the local channel " + source_.Channel() +
                                ": this page watches a seat another program drives, and may "
                                "park, stop and resume it; its profile belongs to that program "
                                "and is not changed from here.";
}

std::optional<ProfileFile> DashboardApp::Profile() {
  if (seat_ == nullptr) {
    return std::nullopt;
  }
  const std::string path = chosen_ ? *chosen_ : feed_.ActiveProfile();
  if (path.empty()) {
    return std::nullopt;
  }
  return ProfileFile(std::filesystem::u8path(path));
}

std::string DashboardApp::Greeting() { return "{\"log\":" + feed_.RecentMessages() + "}"; }

HttpResponse DashboardApp::Handle(const HttpRequest& request) {
  const bool pageFile = request.path == "/dashboard.js" || request.path == "/dashboard.css";
  const bool get = request.method == "GET";
  // A changing request carries the token in its header, which no page of another site can add
  // without this server's consent (which it never gives); reading ones may have it in the query.
  const std::string token =
      !request.token.empty() || !get ? request.token : QueryValue(request.query, "token");
  if (const auto refusal = guard_.Refusal(request.host, request.origin, token, !pageFile)) {
    return {403, "text/plain; charset=utf-8", *refusal + "\n"};
  }
  if (get) {
    if (request.path == "/events") {
      HttpResponse stream;
      stream.stream = true;
      return stream;
    }
    if (auto file = PageFile(request.path)) {
      return *file;
    }
    if (request.path == "/api/profile") {
      const auto profile = Profile();
      if (seat_ == nullptr) {
        return Message(404, AttachedNote());
      }
      if (!profile) {
        return Message(404,
                       "No profile is active: start kelmactl dashboard with --profile FILE "
                       "(kelmactl profile new FILE writes one) to tune it here.");
      }
      std::string json;
      const ProfileAnswer answer = profile->Values(json);
      return answer.status == 200 ? Json(200, json) : Message(answer.status, answer.message);
    }
    if (request.path == "/api/profiles") {
      const auto profile = Profile();
      std::string json = "{\"active\":";
      json += profile ? JsonText(Utf8(profile->Path().stem())) : "\"\"";
      json += ",\"names\":[";
      if (profile) {
        bool first = true;
        for (const std::string& name : profile->Neighbours()) {
          json += (first ? "" : ",") + JsonText(name);
          first = false;
        }
      }
      return Json(200, json + "]}");
    }
    return Message(404, "Nothing is at " + request.path.substr(0, 100) + ".");
  }
  if (request.method != "POST") {
    return Message(405, "The dashboard takes GET and POST only.");
  }
  if (request.contentType.rfind("application/json", 0) != 0) {
    return Message(415, "A change is sent as application/json.");
  }
  return Change(request);
}

HttpResponse DashboardApp::Change(const HttpRequest& request) {
  picojson::value body;
  try {
    if (!picojson::parse(body, request.body).empty() || !body.is<picojson::object>()) {
      return Message(400, "The request's body is no JSON object.");
    }
  } catch (const std::overflow_error&) {
    return Message(400, "The request holds a number beyond the range of numbers.");
  }
  const picojson::object& fields = body.get<picojson::object>();
  const auto text = [&](const char* name) -> std::string {
    const auto found = fields.find(name);
    return found != fields.end() && found->second.is<std::string>()
               ? found->second.get<std::string>()
               : std::string();
  };
  const std::string closed =
      "The local channel has closed (its program ended or switched it off): nothing was asked.";
  if (request.path == "/api/park") {
    if (!source_.Park()) {
      return Message(503, closed);
    }
    return Message(200, "Parking: the seat goes to its origin and stays there.");
  }
  if (request.path == "/api/stop") {
    if (!source_.Stop()) {
      return Message(503, closed);
    }
    return Message(200,
                   "Stopped: the seat ramps to its origin and holds there, whatever comes, until "
                   "Resume.");
  }
  if (request.path == "/api/resume") {
    if (!source_.Resume()) {
      return Message(503, closed);
    }
    return Message(200, "Resumed: the seat follows the motion again.");
  }
  if (seat_ == nullptr) {
    return Message(409, AttachedNote());
  }
  auto profile = Profile();
  if (request.path == "/api/profile/choose") {
    const std::string name = text("name");
    if (!profile) {
      return Message(409, "No profile is active, so there is no folder to choose from.");
    }
    if (const std::string problem = ProfileFile::NameProblem(name); !problem.empty()) {
      return Message(400, problem);
    }
    const std::filesystem::path path = profile->Path().parent_path() / (name + ".json");
    if (kelma_seat_load_profile(seat_, Utf8(path).c_str()) != 0) {
      return Message(422, LastMessage(seat_));
    }
    chosen_ = Utf8(path);
    feed_.SetChosenProfile(*chosen_);
    return Message(200, "The profile " + *chosen_ + " is chosen; it blends in over a second.");
  }
  if (!profile) {
    return Message(409, "No profile is active: start kelmactl dashboard with --profile FILE.");
  }
  if (request.path == "/api/profile/save") {
    std::filesystem::path saved;
    const ProfileAnswer answer = profile->SaveAs(text("name"), saved);
    return Message(answer.status,
                   answer.status == 200 ? "Saved as " + Utf8(saved) + "." : answer.message);
  }
  if (request.path == "/api/profile") {
    const auto value = fields.find("value");
    if (text("key").empty() || value == fields.end()) {
      return Message(400, "A profile change names its \"key\" and its \"value\".");
    }
    if (value->second.is<double>() && !std::isfinite(value->second.get<double>())) {
      return Message(400, text("key") + " takes a number.");
    }
    const ProfileAnswer answer = profile->Set(text("key"), value->second.serialize());
    return Message(answer.status,
                   answer.status == 200 ? "Written; the seat blends it in." : answer.message);
  }
  return Message(404, "Nothing is at " + request.path.substr(0, 100) + ".");
}

}  // namespace kelmactl
