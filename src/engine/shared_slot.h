// A pointer that any thread may borrow while its owner replaces it: a borrower gets the object
// that is current, which then stays alive until the borrower is done, or none. Borrowing never
// waits; replacing waits for the borrowers of the object it replaces, whose uses are short.
#pragma once

#include <atomic>
#include <thread>

namespace KELMASDK {

template <typename T>
class SharedSlot {
 public:
  constexpr SharedSlot() noexcept = default;
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;

  struct Slot {
    std::atomic<T*> object{nullptr};
    std::atomic<int> borrowers{0};
  };

  // The object as one use sees it; null when there is none.
  class Borrowed {
   public:
    explicit Borrowed(const SharedSlot& shared) noexcept {
      // Counted on the slot that is live, and read only if it is still live once counted: a
      // replacement that flipped meanwhile either waits for this borrower or is seen here.
      for (;;) {
        const unsigned live = shared.live_.load();
        slot_ = &shared.slots_[live];
        slot_->borrowers.fetch_add(1);
        if (shared.live_.load() == live) {
          object_ = slot_->object.load();
          return;
        }
        slot_->borrowers.fetch_sub(1);
      }
    }
    ~Borrowed() { slot_->borrowers.fetch_sub(1); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

   private:
    Slot* slot_ = nullptr;
    T* object_ = nullptr;
  };

  Borrowed Borrow() const noexcept { return Borrowed(*this); }

  // The owner's view; only the owner (who replaces) may use the result without borrowing.
  T* Current() const noexcept { return slots_[live_.load()].object.load(); }

  // Owner only, one replacement at a time: new borrowers get `fresh` (null: none); returns the
  // object replaced once no borrower holds it any more, so that it may be deleted.
  T* Replace(T* fresh) noexcept {
    const unsigned old = live_.load();
    slots_[1 - old].object.store(fresh);
    live_.store(1 - old);
    while (slots_[old].borrowers.load() != 0) {
      std::this_thread::yield();
    }
    return slots_[old].object.exchange(nullptr);
  }

 private:
  // Borrowing counts, whatever the borrower may do with the object.
  mutable Slot slots_[2];
  std::atomic<unsigned> live_{0};
};

}  // namespace KELMASDK
