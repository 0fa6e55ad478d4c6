// Calls waiting for their rows to be committed, already grouped as the writer will commit
// them: a call joins the newest group unless that group is full (MaxRowsPerCommit) or one
// of the two is a post, which always goes alone. The writer takes the oldest group, commits
// it in one transaction and releases it. Its callers wait on their group, never on the
// queue's lock, and wake each other, so a release costs the writer a few wake-ups however
// many callers it frees, and wakes no caller of another group.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "write_requests.h"

namespace gndd_store {

class CommitQueue {
 public:
  // Lives on its caller's stack while the call waits.
  struct Call {
    explicit Call(WriteRequest r) : request(std::move(r)) {}
    WriteRequest request;
    WriteResult result;
  };

  class Group {
   public:
    const std::vector<Call*>& calls() const { return calls_; }
    bool isPost() const { return post_; }

   private:
    friend class CommitQueue;
    std::vector<Call*> calls_;
    bool post_ = false;
    std::atomic<std::uint32_t> released_{0};
  };

  CommitQueue() = default;
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  // Queues the call and blocks until the writer has released its group, with the call's
  // result filled in. False at once, the call untouched, once the queue is closed.
  bool Submit(Call& call);

  // For the writer: the oldest group once there is one (see Gather), or null when the
  // queue is closed and empty.
  std::shared_ptr<Group> Take();
  // For the writer: wakes the group's callers. Its calls must not be touched afterwards.
  void Release(Group& group);

  // Refuses further calls; Take still hands out what is queued, then returns null.
  void Close();

 private:
  // Calls of the last group are usually back with their next row a few microseconds after
  // their release: a short wait for them fills the next group instead of committing a
  // fraction of them and leaving the rest for one more commit.
  void Gather(std::size_t expected);

  std::mutex mutex_;
  std::condition_variable wakeWriter_;
  std::deque<std::shared_ptr<Group>> groups_;
  std::atomic<std::size_t> queuedCalls_{0};  // in groups_; read without the lock by Gather
  bool writerAsleep_ = false;
  bool accepting_ = true;
  std::size_t lastGroupSize_ = 0;  // calls in the last group the writer took (not a post)
};

}  // namespace gndd_store
