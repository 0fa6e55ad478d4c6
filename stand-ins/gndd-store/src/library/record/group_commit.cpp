#include "group_commit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "../../platform/word_wait.h"
#include "../writer_control.h"

namespace gndd_store {
namespace {

using Clock = std::chrono::steady_clock;

// A waiter spins for about as long as two groups take (it may be in the group after the
// one being committed), within these bounds: past the upper one, sleeping and being woken
// (about 50 µs on a typical machine) costs less than spinning on, so a waiter whose groups
// take longer does not spin at all. The first caller of a group waits as the others do:
// the committing thread usually commits its group too.
constexpr std::int64_t kMinSpinNanos = 2'000;
constexpr std::int64_t kMaxSpinNanos = 50'000;
// A leader waits for the last group's callers at most this share of a group's time, and
// never longer than kMaxGatherNanos.
constexpr std::int64_t kGatherShare = 4;
constexpr std::int64_t kMaxGatherNanos = 10'000;

// Spinning waiters leave the other three quarters of the cores to the committing thread and
// to callers on their way: a spinner on the committing thread's core, or on its sibling,
// slows the commit more than its quick return gains.
int MaxSpinners() {
  static const int spinners =
      std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 4);
  return spinners;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins while `done` is false, checking the clock every few rounds, until `deadline`.
template <class Done>
bool SpinUntil(Done done, Clock::time_point deadline) {
  do {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      CpuRelax();
    }
  } while (Clock::now() < deadline);
  return done();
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
    if (newest_ != nullptr && !post && !newest_->post_ &&
        newest_->size_.load(std::memory_order_relaxed) < limit) {
      newest_->last_->next_ = &call;
      newest_->last_ = &call;
      newest_->size_.fetch_add(1, std::memory_order_relaxed);
      sequence = newest_->sequence_;
    } else {
      first = true;
      call.sequence_ = sequence = nextSequence_++;
      call.post_ = post;
      call.size_.store(1, std::memory_order_relaxed);
      call.last_ = &call;
      (newest_ != nullptr ? newest_->nextGroup_ : oldest_) = &call;
      newest_ = &call;
      leadNow = !std::exchange(leading_, true);
    }
  }
  control.Queued(+1);
  if (!first) {
    WaitFor(released_, releasedBlocked_, sequence, &wokenAll_);
    return;
  }
  if (!leadNow) {
    WaitFor(mayLead_, mayLeadBlocked_, sequence);
    // The thread that committed the group before went on and committed this one too.
    if (Reached(released_[sequence % kSlots].load(std::memory_order_acquire), sequence)) return;
  }
  Lead(call, committer);
  committer.AfterLead();
}

bool GroupCommit::TryLeadIdle(std::uint32_t& sequence) noexcept {
  std::lock_guard lock(mutex_);
  if (leading_ || oldest_ != nullptr) return false;
  leading_ = true;
  sequence = nextSequence_++;
  return true;
}

void GroupCommit::Gather(const Call& first) noexcept {
  const std::size_t expected = std::min(lastGroupSize_.load(std::memory_order_relaxed),
                                        WriterControl::Instance().MaxRowsPerCommit());
  const auto full = [&] { return first.size_.load(std::memory_order_relaxed) >= expected; };
  if (first.post_ || full()) return;
  const std::int64_t budget =
      std::min(groupNanos_.load(std::memory_order_relaxed) / kGatherShare, kMaxGatherNanos);
  SpinUntil(full, Clock::now() + std::chrono::nanoseconds(budget));
}

void GroupCommit::Lead(Call& first, Committer& committer) noexcept {
  Call* group = &first;
  for (std::size_t led = 1; group != nullptr; ++led) {
    CommitOne(*group, committer);
    group = Release(group->sequence_, /*keepLeading=*/led < kMaxGroupsInARow,
                    /*ownGroup=*/group == &first);
  }
}

void GroupCommit::CommitOne(Call& first, Committer& committer) noexcept {
  WriterControl& control = WriterControl::Instance();
  control.WaitWhileHeld();
  Gather(first);
  std::size_t size = 0;
  {
    std::lock_guard lock(mutex_);
    // Groups are led in order, so the oldest waiting group is this one. Taking it closes
    // it: later calls open a group of their own.
    oldest_ = first.nextGroup_;
    if (newest_ == &first) newest_ = nullptr;
    size = first.size_.load(std::memory_order_relaxed);
  }
  control.Queued(-static_cast<std::ptrdiff_t>(size));
  const auto start = Clock::now();
  committer.CommitGroup(Calls(first, size), first.post_);
  const std::int64_t took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  control.CommitTook(took);
  // Smoothed over about eight groups; a post is no guide to how long rows take.
  if (!first.post_) {
    const std::int64_t before = groupNanos_.load(std::memory_order_relaxed);
    groupNanos_.store(before + (took - before) / 8, std::memory_order_relaxed);
    lastGroupSize_.store(size, std::memory_order_relaxed);
  }
}

GroupCommit::Call* GroupCommit::Release(std::uint32_t sequence, bool keepLeading,
                                        bool ownGroup) noexcept {
  const std::size_t slot = sequence % kSlots;
  const std::size_t nextSlot = (sequence + 1) % kSlots;
  bool next = false;
  Call* kept = nullptr;
  {
    std::lock_guard lock(mutex_);
    next = oldest_ != nullptr;
    if (!next) leading_ = false;
    // Under the lock, so that these words only grow even if this thread is preempted here:
    // no later group can be led before these stores.
    released_[slot].store(sequence);
    // The group's first caller waits to lead; it finds its group released when it wakes.
    if (!ownGroup) mayLead_[slot].store(sequence);
    if (next && keepLeading) {
      kept = oldest_;
    } else if (next) {
      mayLead_[nextSlot].store(sequence + 1);
    }
  }
  if (!ownGroup) WriterControl::Instance().LedForAnother();
  // Sequentially consistent with the waiters' increment of the blocked count and their load
  // of the word: either a waiter sees the store, or this sees the waiter and wakes it. The
  // next leader first: the commits go on while the kernel wakes the group; of the group's
  // sleepers one, which wakes the others (see WaitFor).
  if (next && kept == nullptr && mayLeadBlocked_[nextSlot].load() != 0) {
    platform::WakeAll(mayLead_[nextSlot]);
  }
  if (!ownGroup && mayLeadBlocked_[slot].load() != 0) platform::WakeAll(mayLead_[slot]);
  if (releasedBlocked_[slot].load() != 0) platform::WakeOne(released_[slot]);
  return kept;
}

void GroupCommit::WaitFor(std::array<std::atomic<std::uint32_t>, kSlots>& words,
                          std::array<std::atomic<std::uint32_t>, kSlots>& blocked,
                          std::uint32_t sequence,
                          std::array<std::atomic<std::uint32_t>, kSlots>* fanOut) noexcept {
  const std::size_t slot = sequence % kSlots;
  std::atomic<std::uint32_t>& word = words[slot];
  const auto reached = [&] { return Reached(word.load(std::memory_order_acquire), sequence); };
  if (reached()) return;

  const std::int64_t expected = 2 * groupNanos_.load(std::memory_order_relaxed);
  if (expected <= 2 * kMaxSpinNanos) {
    const bool spin = spinners_.fetch_add(1, std::memory_order_relaxed) < MaxSpinners();
    const std::int64_t budget = std::clamp(expected, kMinSpinNanos, kMaxSpinNanos);
    const bool done = spin && SpinUntil(reached, Clock::now() + std::chrono::nanoseconds(budget));
    spinners_.fetch_sub(1, std::memory_order_relaxed);
    if (done) return;
  }

  std::atomic<std::uint32_t>& sleepers = blocked[slot];
  sleepers.fetch_add(1);
  std::uint32_t value = word.load();
  while (!Reached(value, sequence)) {
    platform::WaitWhileEqual(word, value);
    value = word.load();
    // A release wakes one sleeper of its word; the first to wake after it wakes the others,
    // so that waking many threads takes a waiter's time, not the committing thread's. It
    // may be a sleeper of a later group on the same word, which sleeps on afterwards.
    if (fanOut != nullptr && (*fanOut)[slot].exchange(value) != value && sleepers.load() > 1) {
      platform::WakeAll(word);
    }
  }
  sleepers.fetch_sub(1);
}

}  // namespace gndd_store
