/*
 * Cuts the child's output into lines on top of ReadMore, which each system supplies; text past a
 * line end stays in buffer_ for the next call.
 */
#include "child_process.h"

namespace store_test {

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      // A child on Windows may end its lines with "\r\n".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (!started()) return std::nullopt;
    switch (ReadMore(deadline)) {
      case Read::kData:
        continue;
      case Read::kTimeout:
        // A line begun but not ended stays in buffer_, so a later call can still complete it.
        return std::nullopt;
      case Read::kEnd:
        // Output that stops without a line end still yields its last piece as a line; the swap
        // empties buffer_, so the next call returns nullopt.
        if (buffer_.empty()) return std::nullopt;
        std::string rest;
        rest.swap(buffer_);
        return rest;
    }
  }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string all;
  while (auto line = ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now()))) {
    all += *line + "\n";
  }
  return all;
}

}  // namespace store_test
