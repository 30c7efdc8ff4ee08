// A large body read by a worker thread and used in the exchange's: the
// exchange copies each piece into a ring of fixed size and goes back to
// receiving, while the worker reads the bytes, in order, into the next
// sink's batches; whenever the exchange's thread has control (taking a
// piece, waiting for room, ending) it uses the batches read meanwhile, in
// order. Receiving and using so overlap reading, and the memory held stays
// the ring's and the batches' whatever the body.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "dutylamp/exchange/batch_sink.hpp"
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
  // `inlineBytes` of it in this thread, each piece taken read into batch 0
  // and used at once; the rest through a ring of `ringBytes` (1 at least),
  // which a worker thread started for it reads, in pieces cut anywhere,
  // into next's batches in turn, while this thread uses them. A piece's
  // bytes stay in the ring until its batch has been used. Where the worker
  // cannot be had (no memory for the ring, no thread), every piece goes on
  // in this thread.
  explicit WorkerSink(BatchSink& next, std::size_t inlineBytes = kInlineBytes,
                      std::size_t ringBytes = kRingBytes) noexcept;
  WorkerSink(const WorkerSink&) = delete;
  WorkerSink& operator=(const WorkerSink&) = delete;
  // Without end(), as when an exception unwinds past the sink: reads and
  // uses what it was handed, drops what that throws, and joins the worker.
  ~WorkerSink() override;

  // Uses the batches read so far and copies `piece` into the ring; while
  // the ring is full, uses each next batch as soon as the worker has read
  // it. Once `next` has thrown, on either thread, throws that (the first
  // in the body's order) from this and every later take, and the body
  // goes no further.
  void take(std::string_view piece) override;

  // The body is over: returns once `next` has read and used every byte
  // and the worker is gone. Throws what `next` threw unless take has
  // thrown that already.
  void end() override;

 private:
  [[nodiscard]] bool startWorker() noexcept;
  void work() noexcept;
  void useReadBatches(std::unique_lock<std::mutex>& lock);
  void finishBody() noexcept;
  void stopWorker() noexcept;

  // Set before the worker starts, read by both threads.
  BatchSink* next_;
  std::size_t ringBytes_;
  std::unique_ptr<char[]> ring_;
  // By batch of next's: the body's byte where the batch last read into it
  // ends, written by the worker before it counts the batch read.
  std::unique_ptr<std::size_t[]> batchEnds_;

  // The taker's alone.
  std::size_t inlineBytes_;  // no worker while the body is no longer
  std::size_t inlineTaken_ = 0;
  std::exception_ptr failure_;  // what `next` threw first in the body's order
  bool failureThrown_ = false;  // take has thrown `failure_`

  // Shared with the worker, under `mutex_`. The ring holds the bytes
  // [used_, written_) of the body, at offset `byte % ringBytes_`: in
  // batches read and not yet used up to read_, still to read from there.
  // The body's batch number n (from 0) goes into next's batch
  // n % batches(); the batches [batchesUsed_, batchesRead_) wait to be used.
  std::mutex mutex_;
  std::condition_variable workerWakes_;  // bytes to read and a batch free, the end, or a stop
  std::condition_variable takerWakes_;   // a batch read, or the worker failed
  std::size_t written_ = 0;
  std::size_t read_ = 0;
  std::size_t used_ = 0;
  std::size_t batchesRead_ = 0;
  std::size_t batchesUsed_ = 0;
  bool ended_ = false;              // no more bytes come
  bool stopped_ = false;            // the worker is to return at once
  std::exception_ptr readFailure_;  // what `next` threw on the worker

  std::thread worker_;  // last: started once the rest is in place
};

}  // namespace dutylamp
