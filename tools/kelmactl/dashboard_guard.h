// Who may talk to the dashboard: the address it listens on, the per-run token, and the Host
// and Origin checks that keep pages of other sites (and DNS rebinding) away from the seat.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelmactl {

// The address and port of --listen. Port 0 takes a free one.
struct ListenAddress {
  std::string host = "127.0.0.1";
  unsigned short port = 0;
};

// Reads "HOST:PORT" (an IPv4 address, or "localhost"); a problem when it is malformed, or names
// an address beyond loopback while `allowRemote` is not set.
std::optional<std::string> ParseListen(std::string_view text, bool allowRemote, ListenAddress& out);

// True for 127.0.0.0/8 and "localhost".
bool IsLoopback(std::string_view host);

// 32 hexadecimal digits from the system's random source.
std::string NewToken();

class RequestGuard {
 public:
  RequestGuard(std::string token, ListenAddress listen);

  // Why a request with these headers is refused (403), or none. `host` and `origin` are the
  // headers' values ("" when absent); `token` the one the request carries ("" for none).
  // `needsToken` is false only for the page's static files.
  std::optional<std::string> Refusal(std::string_view host, std::string_view origin,
                                     std::string_view token, bool needsToken) const;
  const std::string& Token() const { return token_; }
  // The address to print, with the token.
  std::string Address() const;

 private:
  bool HostAllowed(std::string_view host) const;
  std::string token_;
  ListenAddress listen_;
};

}  // namespace kelmactl
