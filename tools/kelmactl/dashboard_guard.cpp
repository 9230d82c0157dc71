#include "dashboard_guard.h"

#include <charconv>
#include <cstdio>
#include <random>

namespace kelmactl {
namespace {

// Four numbers of 0 to 255 with dots between; nothing else.
bool IsIpv4(std::string_view text, unsigned& first) {
  int parts = 0;
  while (true) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next == text.data() || value > 255 || next - text.data() > 3) {
      return false;
    }
    if (parts == 0) {
      first = value;
    }
    ++parts;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    if (text.empty()) {
      return parts == 4;
    }
    if (text.front() != '.' || parts == 4) {
      return false;
    }
    text.remove_prefix(1);
  }
}

// Compares without stopping at the first difference, so that the time taken tells nothing.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsLoopback(std::string_view host) {
  unsigned first = 0;
  return EqualsNoCase(host, "localhost") || (IsIpv4(host, first) && first == 127);
}

std::optional<std::string> ParseListen(std::string_view text, bool allowRemote,
                                       ListenAddress& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return "--listen takes HOST:PORT, e.g. 127.0.0.1:8080";
  }
  const std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  unsigned first = 0;
  if (!EqualsNoCase(host, "localhost") && !IsIpv4(host, first)) {
    return "--listen: \"" + std::string(host) + "\" is no IPv4 address (nor localhost)";
  }
  unsigned value = 0;
  const auto [next, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || next != port.data() + port.size() || value > 65535) {
    return "--listen: the port is a number of 0 to 65535 (0: any free port)";
  }
  if (!IsLoopback(host) && !allowRemote) {
    return "--listen " + std::string(host) +
           " would let other computers reach the seat's dashboard; add --allow-remote to mean it";
  }
  out.host = EqualsNoCase(host, "localhost") ? "127.0.0.1" : std::string(host);
  out.port = static_cast<unsigned short>(value);
  return std::nullopt;
}

std::string NewToken() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

RequestGuard::RequestGuard(std::string token, ListenAddress listen)
    : token_(std::move(token)), listen_(std::move(listen)) {}

bool RequestGuard::HostAllowed(std::string_view host) const {
  const std::string port = ":" + std::to_string(listen_.port);
  for (const std::string& name :
       {listen_.host, std::string("127.0.0.1"), std::string("localhost")}) {
    if (name != listen_.host && !IsLoopback(listen_.host)) {
      continue;  // a remote listener answers to its own address only
    }
    if (EqualsNoCase(host, name + port)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> RequestGuard::Refusal(std::string_view host, std::string_view origin,
                                                 std::string_view token, bool needsToken) const {
  if (!HostAllowed(host)) {
    return "this dashboard answers to " + listen_.host + ":" + std::to_string(listen_.port) +
           " only, not to the host \"" + std::string(host) + "\"";
  }
  if (!origin.empty()) {
    const std::string_view prefix = "http://";
    if (origin.substr(0, prefix.size()) != prefix || !HostAllowed(origin.substr(prefix.size()))) {
      return "requests from the page of another site are refused";
    }
  }
  if (needsToken && !SameSecret(token, token_)) {
    return "the request lacks this run's token: open the address kelmactl dashboard printed";
  }
  return std::nullopt;
}

std::string RequestGuard::Address() const {
  return "http://" + listen_.host + ":" + std::to_string(listen_.port) + "/?token=" + token_;
}

}  // namespace kelmactl
