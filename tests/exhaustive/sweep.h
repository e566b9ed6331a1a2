// Runs a check over a range of indices on every core: the range is cut into
// chunks that the threads take in turn, and each chunk reports how many
// indices failed and the first of them, so that the test thread alone makes
// the assertions.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace loamcalc::exhaustive {

struct SweepResult {
  std::uint64_t checked = 0;
  std::uint64_t failed = 0;
  std::optional<std::uint64_t> first_failure;  // the lowest failing index
};

// check(index) returns true when the index passes. Indices [first, last).
template <typename Check>
SweepResult sweep(std::uint64_t first, std::uint64_t last, Check check) {
  constexpr std::uint64_t kChunk = 1 << 16;
  std::atomic<std::uint64_t> next{first};
  std::mutex mutex;
  SweepResult total;
  const auto work = [&] {
    SweepResult mine;
    for (;;) {
      const std::uint64_t begin = next.fetch_add(kChunk);
      if (begin >= last) break;
      const std::uint64_t end = std::min(last, begin + kChunk);
      for (std::uint64_t i = begin; i < end; ++i) {
        ++mine.checked;
        if (check(i)) continue;
        ++mine.failed;
        if (!mine.first_failure || i < *mine.first_failure) mine.first_failure = i;
      }
    }
    const std::lock_guard lock(mutex);
    total.checked += mine.checked;
    total.failed += mine.failed;
    if (mine.first_failure && (!total.first_failure || *mine.first_failure < *total.first_failure)) {
      total.first_failure = mine.first_failure;
    }
  };
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  return total;
}

}  // namespace loamcalc::exhaustive
