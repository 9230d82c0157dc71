// The local channel's transport: a stream endpoint on this computer that only this user can
// reach (POSIX: a Unix-domain socket in a private folder; Windows: a named pipe with a DACL of
// the current user alone). Every call is non-blocking; the channel's own thread polls them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace KELMASDK::platform {

// Whether NAME may name a channel: 1 to 48 of the ASCII letters, digits, '-', '_' and '.', not
// beginning with '.'.
bool IsChannelName(const std::string& name) noexcept;

// One connected peer. Both calls return at once.
class LocalConnection {
 public:
  virtual ~LocalConnection() = default;
  // Bytes taken (0 when the peer's side is full now); -1 when the peer is gone.
  virtual long Send(const void* data, std::size_t size) noexcept = 0;
  // Bytes read (0 when nothing waits); -1 when the peer is gone.
  virtual long Receive(void* data, std::size_t size) noexcept = 0;
};

class LocalListener {
 public:
  virtual ~LocalListener() = default;
  // A new peer of this user, or null when none waits. A peer of another user is refused and
  // closed at once (`refused` is set).
  virtual std::unique_ptr<LocalConnection> Accept(bool& refused) noexcept = 0;
};

// Listens under NAME. Null, with the reason in `why`, when the folder is not this user's
// private one, the name is taken by a live channel, or the system refuses.
std::unique_ptr<LocalListener> ListenLocal(const std::string& name, std::string& why);
// Connects to the channel NAME of this user; null with the reason in `why`.
std::unique_ptr<LocalConnection> ConnectLocal(const std::string& name, std::string& why);
// The names of this user's channels, sorted.
std::vector<std::string> ListLocalChannels();
// Where the channels are: the folder (POSIX) or the pipe names' prefix (Windows); "" with the
// reason in `why` when there is no safe place.
std::string LocalChannelPlace(std::string& why);

}  // namespace KELMASDK::platform
