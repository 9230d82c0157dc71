// The library-wide instance behind the flat functions. Any thread may borrow it while another
// opens or closes it: a borrower either gets the instance, which then stays alive until the
// borrower is done, or gets none. Borrowing never waits; withdrawing waits for the borrowers
// that hold the instance, whose calls are short (the flat functions never wait for a cycle).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace KELMASDK {

template <typename T>
class SharedInstance {
 public:
  constexpr SharedInstance() noexcept = default;
  SharedInstance(const SharedInstance&) = delete;
  SharedInstance& operator=(const SharedInstance&) = delete;

  struct Slot {
    std::atomic<T*> instance{nullptr};
    std::atomic<int> borrowers{0};
  };

  // The instance as one call sees it; null when none is open.
  class Borrowed {
   public:
    explicit Borrowed(SharedInstance& shared) noexcept : slot_(shared.slots_[shared.live_.load()]) {
      slot_.borrowers.fetch_add(1);
      // Sequentially consistent with Withdraw: either it sees this borrower counted, or this
      // load sees the slot emptied.
      instance_ = slot_.instance.load();
    }
    ~Borrowed() { slot_.borrowers.fetch_sub(1); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    T* get() const noexcept { return instance_; }
    T* operator->() const noexcept { return instance_; }
    explicit operator bool() const noexcept { return instance_ != nullptr; }

   private:
    Slot& slot_;
    T* instance_ = nullptr;
  };

  Borrowed Borrow() noexcept { return Borrowed(*this); }

  // Opening and closing take this lock, one at a time.
  std::mutex& Lifecycle() noexcept { return lifecycle_; }

  // Under Lifecycle().
  T* Current() const noexcept { return slots_[live_.load()].instance.load(); }

  // Under Lifecycle(), with no instance published.
  void Publish(T* instance) noexcept { slots_[live_.load()].instance.store(instance); }

  // Under Lifecycle(): takes the instance away from new borrowers and returns once no borrower
  // holds it any more; then it may be deleted. New borrowers count on the other slot, so a
  // stream of calls cannot keep the withdrawal waiting.
  void Withdraw() noexcept {
    const unsigned slot = live_.load();
    slots_[slot].instance.store(nullptr);
    live_.store(1 - slot);
    while (slots_[slot].borrowers.load() != 0) {
      std::this_thread::yield();
    }
  }

 private:
  Slot slots_[2];
  std::atomic<unsigned> live_{0};
  std::mutex lifecycle_;
};

}  // namespace KELMASDK
