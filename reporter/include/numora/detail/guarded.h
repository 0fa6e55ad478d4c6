// A value shared between threads, read and written only under its own lock.
#pragma once

#include <mutex>
#include <utility>

namespace numora::detail {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  Guarded(const Guarded& other) : value_(other.Get()) {}
  Guarded& operator=(const Guarded& other) {
    if (this != &other) Set(other.Get());
    return *this;
  }

  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Runs `f` on the value under the lock. `f` must not call out of the module.
  template <class F>
  decltype(auto) With(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace numora::detail
