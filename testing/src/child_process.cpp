/*
 * Builds line-wise and whole-output reading on ReadMore, which appends raw chunks to buffer_. What
 * one read leaves over stays there for the next. RunChild drains the output before it waits, since
 * a child blocked on a full pipe would not end.
 */
#include "numora_testing/child_process.h"

namespace numora_testing {

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  // Fixed once for the whole call, so a child that trickles out part of a line cannot extend the
  // wait.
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
        // An unfinished line stays in buffer_ for a later call.
        return std::nullopt;
      case Read::kEnd:
        // Output that stops without a final newline still yields its last piece as a line.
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
  // The time left may already be negative here; ReadLine still hands out complete lines that are
  // buffered.
  while (auto line = ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now()))) {
    all += *line + "\n";
  }
  return all;
}

std::string ChildProcess::ReadToEnd() {
  if (started()) {
    while (ReadMore(std::nullopt) == Read::kData) {
    }
  }
  std::string rest;
  rest.swap(buffer_);
  return rest;
}

ChildResult RunChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) {
  ChildResult result;
  ChildProcess child(program, arguments, /*withErrors=*/true);
  if (!child.started()) {
    result.error = child.error();
    return result;
  }
  result.started = true;
  result.output = child.ReadToEnd();
  result.exitCode = child.Wait().code;
  return result;
}

}  // namespace numora_testing
