// A LAN platform unit played on UDP for tests and the demo: answers the discovery ping with a
// marker, acknowledges motion messages (all, every n-th or none) and records what it received.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "unit_socket.h"

namespace KELMASDK::sim {

// What a LAN unit says, as the unit knows it (the device side keeps its own protocol texts).
inline constexpr uint16_t kUnitPort = 33551;
inline constexpr std::string_view kUnitPing = "KELMA-PING";
inline constexpr std::string_view kUnitAck = "ACK";
// The answer markers of the units: four-axis, six-axis, BRUMLEX.
inline constexpr std::string_view kFourAxisMarker = "KELMA4DOF-";
inline constexpr std::string_view kSixAxisMarker = "KELMA6DOF-";
inline constexpr std::string_view kBrumlexMarker = "BRUMLEX-";

struct LanUnitOptions {
  // Where the unit listens; the default is any address, the protocol's port 33551.
  Endpoint listen{0, kUnitPort};
  // The answer to "KELMA-PING" (a four-axis unit's marker and a serial number); empty: the unit
  // never answers.
  std::string marker = std::string(kFourAxisMarker) + "SN0001";
  // How long after the ping the answer goes out (the unit's thread waits meanwhile).
  int64_t answerDelayNs = 0;
  // Acknowledge every n-th message; 1 acknowledges all, 0 none.
  int ackEvery = 1;
  std::string ackText = std::string(kUnitAck);
  // Answer and acknowledge from a second socket on an ephemeral port; the library then sends
  // its messages there.
  bool replyFromOtherPort = false;
  // Called on the unit's thread for every motion message, after it was recorded.
  std::function<void(const std::string&)> onMessage;
};

class LanUnit {
 public:
  explicit LanUnit(LanUnitOptions options);
  ~LanUnit();
  LanUnit(const LanUnit&) = delete;
  LanUnit& operator=(const LanUnit&) = delete;

  // Binds the sockets and starts the unit's thread; false when the port cannot be bound.
  bool Start();
  void Stop();

  // The address and port that answers and acknowledgements come from.
  Endpoint ReplyEndpoint() const;

  // Motion message texts in order of arrival, and their arrival times on the monotonic clock.
  std::vector<std::string> Messages() const;
  std::vector<int64_t> MessageTimesNs() const;
  std::size_t PingCount() const;
  std::vector<int64_t> PingTimesNs() const;

  // Acknowledgements sent so far; each one has been handed to the system when it is counted.
  std::size_t AckCount() const;

  // Wait until at least `count` messages (pings, acknowledgements) arrived or went out; false
  // when the limit passed first.
  bool WaitForMessages(std::size_t count, int limitMs = 10000) const;
  bool WaitForPings(std::size_t count, int limitMs = 10000) const;
  bool WaitForAcks(std::size_t count, int limitMs = 10000) const;

 private:
  void Run();
  void Handle(udp::Handle socket, const char* data, std::size_t size, const Endpoint& from);

  LanUnitOptions options_;
  udp::Handle listen_ = 0;
  udp::Handle reply_ = 0;
  bool socketsStarted_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> messages_;
  std::vector<int64_t> messageTimes_;
  std::vector<int64_t> pingTimes_;
  std::size_t acks_ = 0;
};

}  // namespace KELMASDK::sim
