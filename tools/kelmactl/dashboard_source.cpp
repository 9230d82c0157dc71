#include "dashboard_source.h"

#include <mutex>
#include <vector>

namespace kelmactl {
namespace {

class Handle final : public SeatSource {
 public:
  explicit Handle(kelma_seat* seat) : seat_(seat) {}
  ~Handle() override { kelma_seat_set_log_level_callback(seat_, nullptr, nullptr); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  void Listen(MessageSink sink, void* user) override {
    sink_ = sink;
    user_ = user;
    kelma_seat_set_log_level_callback(seat_, sink != nullptr ? &Handle::OnLog : nullptr, this);
  }
  int ReadCycles(kelma_cycle_report* out, int capacity) override {
    return kelma_seat_read_cycles(seat_, out, capacity);
  }
  bool Info(kelma_seat_info& info) override { return kelma_seat_get_info(seat_, &info) == 0; }
  SeatStatus Status() override {
    SeatStatus status;
    status.state = kelma_seat_get_state(seat_);
    status.ready = kelma_seat_is_ready(seat_);
    status.parked = kelma_seat_is_parked(seat_);
    status.origin = kelma_seat_get_origin_mode(seat_);
    status.running = kelma_seat_is_running(seat_);
    status.stopState = kelma_seat_get_stop_state(seat_);
    status.serial = kelma_seat_get_serial_number(seat_);
    return status;
  }
  bool Park() override {
    kelma_seat_set_origin_mode(seat_, true);
    return true;
  }
  bool Stop() override { return kelma_seat_stop(seat_) == 0; }
  bool Resume() override {
    kelma_seat_set_origin_mode(seat_, false);
    return kelma_seat_resume(seat_) == 0;
  }
  kelma_seat* Seat() override { return seat_; }
  std::string Channel() const override { return ""; }

 private:
  static void OnLog(int level, const char* message, kelma_seat*, void* user) {
    auto& self = *static_cast<Handle*>(user);
    self.sink_(level, message, self.user_);
  }

  kelma_seat* seat_;
  MessageSink sink_ = nullptr;
  void* user_ = nullptr;
};

class Attached final : public SeatSource {
 public:
  Attached(kelma_channel* channel, std::string name) : channel_(channel), name_(std::move(name)) {}
  ~Attached() override { kelma_channel_close(channel_); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

  void Listen(MessageSink sink, void* user) override {
    const std::lock_guard lock(mutex_);
    sink_ = sink;
    user_ = user;
  }
  void Poll() override {
    const std::lock_guard lock(mutex_);
    int level = 0;
    while (kelma_channel_read_message(channel_, &level, text_.data(),
                                      static_cast<int>(text_.size())) == 1) {
      if (sink_ != nullptr) {
        sink_(level, text_.data(), user_);
      }
    }
  }
  int ReadCycles(kelma_cycle_report* out, int capacity) override {
    return kelma_channel_read_cycles(channel_, out, capacity);
  }
  bool Info(kelma_seat_info& info) override { return kelma_channel_get_info(channel_, &info) == 0; }
  SeatStatus Status() override {
    kelma_channel_status now{};
    now.size = sizeof now;
    const bool open = kelma_channel_get_status(channel_, &now) == 0;
    SeatStatus status;
    status.state = open ? now.state : KELMA_STATE_NOT_OPEN;
    status.ready = open && now.ready != 0;
    status.parked = now.parked != 0;
    status.origin = now.origin_mode != 0;
    status.running = open && now.running != 0;
    status.stopState = now.stop_state;
    status.serial = now.serial_number;
    status.connected = open;
    return status;
  }
  bool Park() override { return kelma_channel_request(channel_, KELMA_CHANNEL_PARK) == 0; }
  bool Stop() override { return kelma_channel_request(channel_, KELMA_CHANNEL_STOP) == 0; }
  bool Resume() override { return kelma_channel_request(channel_, KELMA_CHANNEL_RESUME) == 0; }
  kelma_seat* Seat() override { return nullptr; }
  std::string Channel() const override { return name_; }

 private:
  kelma_channel* channel_;
  std::string name_;
  std::mutex mutex_;
  MessageSink sink_ = nullptr;
  void* user_ = nullptr;
  std::vector<char> text_ = std::vector<char>(2048);
};

}  // namespace

std::unique_ptr<SeatSource> HandleSource(kelma_seat* seat) {
  return std::make_unique<Handle>(seat);
}

std::unique_ptr<SeatSource> ChannelSource(kelma_channel* channel, std::string name) {
  return std::make_unique<Attached>(channel, std::move(name));
}

}  // namespace kelmactl
