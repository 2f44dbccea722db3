// The memory of reading uploads and searching machines, shared out: an
// upload or a search enters with what it is expected to take and leaves
// with it; one is always let in, however large.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace benchlog::serve {

struct MemoryGate {
  // Bytes of memory a byte of upload takes while read and stored, beyond
  // the body itself (which the HTTP budget holds until the answer): its
  // blocks' lines once, their figures packed (hopscan's, the densest, 2.2
  // times their text) and the blocks' records; one copy more of the text
  // when it is a form's files or has CRs to drop (measured on a 15.9 MB
  // hopscan upload: 3.7 and 4.7).
  static constexpr size_t kUploadCost = 4, kCopiedCost = 5;
  // A machine being searched: bytes a byte of its figures as stored takes
  // once they are read and made its history (measured: 610 hopscan blocks,
  // 28.5 MB packed, searched at some 290 MB), and each block's record.  A
  // block's own count is no measure: a hopscan block holds 2,144 figures, a
  // whetstone block a handful.
  static constexpr size_t kSearchCost = 10, kSearchBlockCost = size_t(4) << 10;
  std::mutex mu;
  std::condition_variable freed;
  size_t held = 0, most = 0;  // most 0: no bound
  // Requests waiting hold a worker each: at most this many wait, the next
  // is refused at once (the watcher's thread always may).
  int waiting = 0, max_waiting = 1 << 30;

  // False when cost did not fit within wait.
  bool enter(size_t cost, std::chrono::milliseconds wait = std::chrono::seconds(10), bool worker = true) {
    if (most == 0) return true;
    std::unique_lock<std::mutex> lock(mu);
    auto fits = [&] { return held == 0 || held + cost <= most; };
    if (!fits()) {
      if (worker && waiting >= max_waiting) return false;
      waiting += worker;
      bool came = freed.wait_for(lock, wait, fits);
      waiting -= worker;
      if (!came) return false;
    }
    held += cost;
    return true;
  }
  void leave(size_t cost) {
    if (most == 0) return;
    std::lock_guard<std::mutex> lock(mu);
    held -= cost;
    freed.notify_all();
  }
};

}  // namespace benchlog::serve
