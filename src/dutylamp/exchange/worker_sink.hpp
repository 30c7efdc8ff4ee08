// A large body handed on by a worker thread: the exchange copies each piece
// into a ring of fixed size and goes back to receiving, while the worker
// gives the bytes, in order, to the sink that reads them. Receiving the
// next bytes so overlaps reading the last ones, and the memory held stays
// the ring's whatever the body.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "dutylamp/exchange/body_sink.hpp"

namespace dutylamp {

class WorkerSink final : public BodySink {
 public:
  // Two of libcurl's reads at their largest. Ordinary pages: a ring of a
  // whole huge page measured no faster, and holds twice the memory.
  static constexpr std::size_t kRingBytes = std::size_t{1} << 20;
  // A body this long is read in a few milliseconds, and a worker would
  // cost more than it saves (measured on a roster of 2 MB), so it goes on
  // in the exchange's thread.
  static constexpr std::size_t kInlineBytes = std::size_t{4} << 20;

  // Hands the body to `next`, which must outlive this sink: the first
  // `inlineBytes` of it in this thread, in the pieces taken; the rest
  // through a ring of `ringBytes` (1 at least) by a worker thread started
  // for it, in pieces cut anywhere. Where the worker cannot be had (no
  // memory for the ring, no thread), every piece goes on in this thread.
  explicit WorkerSink(BodySink& next, std::size_t inlineBytes = kInlineBytes,
                      std::size_t ringBytes = kRingBytes) noexcept;
  WorkerSink(const WorkerSink&) = delete;
  WorkerSink& operator=(const WorkerSink&) = delete;
  // Without end(), as when an exception unwinds past the sink: lets the
  // worker finish what it was handed, drops what that throws, and joins it.
  ~WorkerSink() override;

  // Copies `piece` into the ring, waiting while the ring is full. Once
  // `next` has thrown on the worker, throws that, and the body goes no
  // further.
  void take(std::string_view piece) override;

  // The body is over: returns once `next` has taken every byte, the
  // worker is gone and `next` is ended. Throws what `next` threw on the
  // worker (and ends it not) unless take has thrown that already.
  void end() override;

 private:
  [[nodiscard]] bool startWorker() noexcept;
  void work() noexcept;
  void stopWorker() noexcept;

  // Set before the worker starts, read by both threads.
  BodySink* next_;
  std::size_t ringBytes_;
  std::unique_ptr<char[]> ring_;

  // The taker's alone.
  std::size_t inlineBytes_;  // no worker while the body is no longer
  std::size_t inlineTaken_ = 0;
  bool failureThrown_ = false;  // take has thrown `failure_`

  // Shared with the worker, under `mutex_`. The ring holds the bytes
  // [read_, written_) of the body, at offset `byte % ringBytes_`.
  std::mutex mutex_;
  std::condition_variable workerWakes_;  // bytes to read, or the end
  std::condition_variable takerWakes_;   // room in the ring, or a failure
  std::size_t written_ = 0;
  std::size_t read_ = 0;
  bool ended_ = false;
  std::exception_ptr failure_;  // what `next` threw on the worker

  std::thread worker_;  // last: started once the rest is in place
};

}  // namespace dutylamp
