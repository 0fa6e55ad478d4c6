#include "group_commit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "writer_control.h"

namespace gndd_store {
namespace {

using Clock = std::chrono::steady_clock;

// A waiter spins for about as long as two groups take (it may be in the group after the
// one being committed), within these bounds: past the upper one, sleeping and being woken
// (about 50 µs on a typical machine) costs less than spinning on.
constexpr std::int64_t kMinSpinNanos = 2'000;
constexpr std::int64_t kMaxSpinNanos = 50'000;

// Spinning waiters leave the other half of the cores to leaders and to callers on their way.
int MaxSpinners() {
  static const int spinners =
      std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  return spinners;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void GroupCommit::Submit(Call& call, Committer& committer) noexcept {
  WriterControl& control = WriterControl::Instance();
  const bool post = IsPost(call.request);
  const std::size_t limit = control.MaxRowsPerCommit();
  bool first = false;
  bool leadNow = false;
  std::uint32_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    if (newest_ != nullptr && !post && !newest_->post_ && newest_->size_ < limit) {
      newest_->last_->next_ = &call;
      newest_->last_ = &call;
      ++newest_->size_;
      sequence = newest_->sequence_;
    } else {
      first = true;
      call.sequence_ = sequence = nextSequence_++;
      call.post_ = post;
      call.size_ = 1;
      call.last_ = &call;
      (newest_ != nullptr ? newest_->nextGroup_ : oldest_) = &call;
      newest_ = &call;
      leadNow = !std::exchange(leading_, true);
    }
  }
  control.Queued(+1);
  if (!first) {
    WaitForRelease(sequence);
    return;
  }
  // The group before this one has been released when its leader is done: this one is next.
  if (!leadNow) WaitForRelease(sequence - 1);
  Lead(call, committer);
}

bool GroupCommit::TryLeadIdle(std::uint32_t& sequence) noexcept {
  std::lock_guard lock(mutex_);
  if (leading_ || oldest_ != nullptr) return false;
  leading_ = true;
  sequence = nextSequence_++;
  return true;
}

void GroupCommit::Lead(Call& first, Committer& committer) noexcept {
  WriterControl& control = WriterControl::Instance();
  control.WaitWhileHeld();
  std::size_t size = 0;
  {
    std::lock_guard lock(mutex_);
    // Groups are led in order, so the oldest waiting group is this one. Taking it closes
    // it: later calls open a group of their own.
    oldest_ = first.nextGroup_;
    if (newest_ == &first) newest_ = nullptr;
    size = first.size_;
  }
  control.Queued(-static_cast<std::ptrdiff_t>(size));
  const auto start = Clock::now();
  committer.CommitGroup(Calls(first, size), first.post_);
  const std::int64_t took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  // Smoothed over about eight groups; a post is no guide to how long rows take.
  if (!first.post_) {
    const std::int64_t before = groupNanos_.load(std::memory_order_relaxed);
    groupNanos_.store(before + (took - before) / 8, std::memory_order_relaxed);
  }
  Release(first.sequence_);
}

void GroupCommit::Release(std::uint32_t sequence) noexcept {
  const std::size_t slot = sequence % kSlots;
  {
    std::lock_guard lock(mutex_);
    if (oldest_ == nullptr) leading_ = false;
    // Under the lock, so that releases reach a slot in order even if this thread is
    // preempted here: no later group can be led before this store.
    released_[slot].store(sequence);
  }
  // Sequentially consistent with the waiters' increment of blocked_ and their load of
  // released_: either a waiter sees the release, or this sees the waiter and wakes it.
  if (blocked_[slot].load() != 0) released_[slot].notify_all();
}

void GroupCommit::WaitForRelease(std::uint32_t sequence) noexcept {
  std::atomic<std::uint32_t>& word = released_[sequence % kSlots];
  if (Reached(word.load(std::memory_order_acquire), sequence)) return;

  if (spinners_.fetch_add(1, std::memory_order_relaxed) < MaxSpinners()) {
    const std::int64_t budget =
        std::clamp(2 * groupNanos_.load(std::memory_order_relaxed), kMinSpinNanos, kMaxSpinNanos);
    const auto deadline = Clock::now() + std::chrono::nanoseconds(budget);
    do {
      for (int i = 0; i < 64; ++i) {
        if (Reached(word.load(std::memory_order_acquire), sequence)) {
          spinners_.fetch_sub(1, std::memory_order_relaxed);
          return;
        }
        CpuRelax();
      }
    } while (Clock::now() < deadline);
  }
  spinners_.fetch_sub(1, std::memory_order_relaxed);

  std::atomic<std::uint32_t>& blocked = blocked_[sequence % kSlots];
  blocked.fetch_add(1);
  for (std::uint32_t value = word.load(); !Reached(value, sequence); value = word.load()) {
    word.wait(value);
  }
  blocked.fetch_sub(1);
}

}  // namespace gndd_store
