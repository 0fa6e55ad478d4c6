// Leader–follower group commit: concurrent calls share transactions, and no thread of the
// library's own is involved.
//
// A call joins the newest group of waiting calls, or opens a group when there is none, the
// newest is full (MaxRowsPerCommit) or one of the two is a post (posts always go alone).
// The caller that opens a group may lead it: it takes the group once the group before it is
// released, commits every call of it on its own thread, fills in each call's result and
// releases the group. A thread that has led goes on leading while groups wait behind its
// own, up to a few groups in a row, so that consecutive groups are committed by one warm
// thread; the first caller of a group it committed finds it released and returns. Then the
// next group's first caller leads. A caller that finds no commit under way leads at once,
// so a lone caller commits its own row with no hand-off at all. The others wait, first a
// short spin (as long as a commit usually takes, and on a quarter of the cores at most),
// then asleep on the system's word wait. A release wakes one sleeper of the group, which
// wakes the others, so the committing thread makes one wake-up a group. Before it takes a
// group, a leader waits a little (a fraction of a commit) while the callers of the last
// group are still coming back with their next rows, so that groups keep their size; a lone
// caller never waits. No call returns before its group is committed (or has failed).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "../write_requests.h"

namespace gndd_store {

class GroupCommit {
  static constexpr std::size_t kSlots = 16;

 public:
  // Groups one thread commits in a row at most, its own first, before it hands the lead
  // over: a thread that goes on commits with its caches and SQLite's state warm, while its
  // own caller waits that much longer.
  static constexpr std::size_t kMaxGroupsInARow = 8;

  // Lives on its caller's stack while the call waits.
  class Call {
   public:
    explicit Call(WriteRequest&& r) : request(std::move(r)) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    WriteRequest request;
    WriteResult result;

    // The call after this one in its group; null for the last.
    Call* next() const { return next_; }

   private:
    friend class GroupCommit;
    Call* next_ = nullptr;
    // Kept on a group's first call only.
    Call* last_ = nullptr;
    Call* nextGroup_ = nullptr;
    std::atomic<std::size_t> size_{0};  // changed under the lock, watched by its leader
    std::uint32_t sequence_ = 0;
    bool post_ = false;
  };

  // Calls of one group, or some of them: `count` calls from `first` on, through next().
  class Calls {
   public:
    class Iterator {
     public:
      Iterator(Call* call, std::size_t left) : call_(call), left_(left) {}
      Call& operator*() const { return *call_; }
      Iterator& operator++() {
        call_ = --left_ == 0 ? nullptr : call_->next();
        return *this;
      }
      bool operator==(const Iterator& other) const { return call_ == other.call_; }

     private:
      Call* call_;
      std::size_t left_;
    };

    Calls(Call& first, std::size_t count) : first_(&first), count_(count) {}
    Iterator begin() const { return {count_ == 0 ? nullptr : first_, count_}; }
    Iterator end() const { return {nullptr, 0}; }
    Call& front() const { return *first_; }
    std::size_t size() const { return count_; }

   private:
    Call* first_;
    std::size_t count_;
  };

  // Commits one group and fills in every call's result. Runs on the thread of the group's
  // first call, one group at a time; must not throw. A group holds either rows only or a
  // single post.
  class Committer {
   public:
    virtual void CommitGroup(const Calls& group, bool post) noexcept = 0;
    // Runs on a thread that led, once its groups are released and the next group is led
    // by another: for work that commits need not wait for. Must not throw.
    virtual void AfterLead() noexcept {}

   protected:
    ~Committer() = default;
  };

  GroupCommit() = default;
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Returns once the call's group is committed, with call.result filled in.
  void Submit(Call& call, Committer& committer) noexcept;

  // Runs `work` as a group of its own when no group is under way or waiting; false (and
  // `work` not run) otherwise. For work that must not wait for callers, such as at exit.
  template <class Work>
  bool RunIfIdle(Work&& work) noexcept;

 private:
  // Sequence numbers wrap; a group is released once its slot holds its number or a later.
  static bool Reached(std::uint32_t value, std::uint32_t sequence) {
    return static_cast<std::int32_t>(value - sequence) >= 0;
  }

  bool TryLeadIdle(std::uint32_t& sequence) noexcept;
  // Commits the group of `first`, then, while groups wait behind it, the next ones too, up
  // to MaxGroupsInARow in all, before it hands the lead over.
  void Lead(Call& first, Committer& committer) noexcept;
  void CommitOne(Call& first, Committer& committer) noexcept;
  void Gather(const Call& first) noexcept;
  // Ends the lead of group `sequence` (led by its own first caller, or not). With
  // `keepLeading`, returns the next waiting group for this thread to commit; otherwise (or
  // when none waits) null, and the next group's first caller leads from here.
  Call* Release(std::uint32_t sequence, bool keepLeading = false, bool ownGroup = true) noexcept;
  // Until `words[sequence % kSlots]` reaches `sequence`. With `fanOut`, the release woke
  // one sleeper of the word, and the first to wake wakes the others; `fanOut[slot]` holds
  // the word's value it was done for.
  void WaitFor(std::array<std::atomic<std::uint32_t>, kSlots>& words,
               std::array<std::atomic<std::uint32_t>, kSlots>& blocked, std::uint32_t sequence,
               std::array<std::atomic<std::uint32_t>, kSlots>* fanOut = nullptr) noexcept;

  std::mutex mutex_;
  bool leading_ = false;    // a group is being committed, or is about to be
  Call* oldest_ = nullptr;  // first calls of the waiting groups, oldest to newest
  Call* newest_ = nullptr;
  std::uint32_t nextSequence_ = 1;

  // released_[s % kSlots]: the latest released group of those numbers; mayLead_[s % kSlots]:
  // the latest group whose first caller may lead. The blocked counts are the callers asleep
  // on each word, so that a release nobody sleeps through costs no system call.
  std::array<std::atomic<std::uint32_t>, kSlots> released_{};
  std::array<std::atomic<std::uint32_t>, kSlots> releasedBlocked_{};
  std::array<std::atomic<std::uint32_t>, kSlots> mayLead_{};
  std::array<std::atomic<std::uint32_t>, kSlots> mayLeadBlocked_{};
  std::array<std::atomic<std::uint32_t>, kSlots> wokenAll_{};  // see WaitFor
  std::atomic<int> spinners_{0};
  std::atomic<std::int64_t> groupNanos_{20'000};  // how long a group takes, smoothed
  std::atomic<std::size_t> lastGroupSize_{0};
};

template <class Work>
bool GroupCommit::RunIfIdle(Work&& work) noexcept {
  std::uint32_t sequence = 0;
  if (!TryLeadIdle(sequence)) return false;
  work();
  Release(sequence);
  return true;
}

}  // namespace gndd_store
