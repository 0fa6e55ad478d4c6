// Thread numbers.
#include <atomic>

#include "numora/host/message_center.h"

namespace {

class ThreadNumbers final : public ThreadManager {
 public:
  // Relaxed order is enough: the addition is atomic, and the number guards no other data.
  int GetGUID() override { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<int> next_{1};
};

}  // namespace

ThreadManager* Singleton::GetThreadManager() {
  // Not deleted, so it stays usable during process exit.
  static auto* manager = new ThreadNumbers();
  return manager;
}
