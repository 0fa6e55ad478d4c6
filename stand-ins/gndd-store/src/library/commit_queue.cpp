#include "commit_queue.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "writer_control.h"

namespace gndd_store {
namespace {

// The longest the writer waits for the callers of its last group to come back. A lone
// caller never waits for it: the wait ends as soon as as many calls are queued as the last
// group held.
constexpr auto kGatherWindow = std::chrono::microseconds(40);
// A release wakes this many of the group's callers, and each woken caller two more: the
// writer pays for a few wake-ups, however large the group, and the last caller of a group
// of n is running after about log2(n / 4) further wake-ups.
constexpr std::size_t kWokenByWriter = 4;

}  // namespace

bool CommitQueue::Submit(Call& call) {
  WriterControl& control = WriterControl::Instance();
  const std::size_t limit = control.MaxRowsPerCommit();
  const bool post = IsPost(call.request);
  std::shared_ptr<Group> group;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    if (groups_.empty() || post || groups_.back()->post_ ||
        groups_.back()->calls_.size() >= limit) {
      auto fresh = std::make_shared<Group>();
      fresh->post_ = post;
      fresh->calls_.reserve(post ? 1 : lastGroupSize_ + 1);
      groups_.push_back(std::move(fresh));
    }
    group = groups_.back();
    group->calls_.push_back(&call);
    queuedCalls_.fetch_add(1, std::memory_order_relaxed);
    wake = std::exchange(writerAsleep_, false);
  }
  if (wake) wakeWriter_.notify_one();
  control.Queued(+1);
  while (group->released_.load() == 0) group->released_.wait(0);
  // Pass the wake-up on to two more callers of the group (see kWokenByWriter).
  group->released_.notify_one();
  group->released_.notify_one();
  return true;
}

std::shared_ptr<CommitQueue::Group> CommitQueue::Take() {
  std::unique_lock lock(mutex_);
  while (groups_.empty()) {
    if (!accepting_) return nullptr;  // closed, and everything queued is committed
    writerAsleep_ = true;
    wakeWriter_.wait(lock);
  }
  writerAsleep_ = false;
  const bool mayGrow = groups_.size() == 1 && !groups_.front()->post_;
  const std::size_t expected = lastGroupSize_;
  lock.unlock();

  WriterControl::Instance().WaitWhileHeld();
  if (mayGrow) Gather(expected);

  lock.lock();
  std::shared_ptr<Group> group = std::move(groups_.front());
  groups_.pop_front();
  queuedCalls_.fetch_sub(group->calls_.size(), std::memory_order_relaxed);
  if (!group->post_) lastGroupSize_ = group->calls_.size();
  lock.unlock();
  WriterControl::Instance().Queued(-static_cast<std::ptrdiff_t>(group->calls_.size()));
  return group;
}

void CommitQueue::Gather(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + kGatherWindow;
  while (queuedCalls_.load(std::memory_order_relaxed) < expected &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();  // the callers may need this core to get back
  }
}

void CommitQueue::Release(Group& group) {
  const std::size_t direct = std::min(group.calls_.size(), kWokenByWriter);
  // Sequentially consistent, as are the callers' loads: a release-only store could still
  // sit in this core's store buffer while the notification looks for sleepers and finds
  // none yet, and a caller that has just looked could then sleep through it.
  group.released_.store(1);
  for (std::size_t i = 0; i < direct; ++i) group.released_.notify_one();
}

void CommitQueue::Close() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    wake = std::exchange(writerAsleep_, false);
  }
  if (wake) wakeWriter_.notify_one();
}

}  // namespace gndd_store
