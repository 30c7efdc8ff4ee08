// The ring between the exchange's thread (the taker) and the worker: each
// side copies, reads or uses outside the lock, only ever in the part of
// the ring and the batches the other leaves it, and says under the lock
// how far it got. The taker alone gives ring room back, once it has used
// the batch that views it.
#include "dutylamp/exchange/worker_sink.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dutylamp {
namespace {

// The ring goes round in quarters: the worker reads once a quarter has
// come (or the body ended) and reads at most a quarter into a batch. So
// each side wakes the other a few times a ring, not for every piece of a
// few KiB, and the taker gets room back a quarter at a time as it uses
// batches, without waiting for the worker to get through the whole ring.
std::size_t quarterOf(std::size_t bytes) noexcept { return bytes / 4 + (bytes % 4 != 0); }

}  // namespace

WorkerSink::WorkerSink(BatchSink& next, std::size_t inlineBytes, std::size_t ringBytes) noexcept
    : next_(&next), ringBytes_(std::max<std::size_t>(ringBytes, 1)), inlineBytes_(inlineBytes) {}

WorkerSink::~WorkerSink() { finishBody(); }

void WorkerSink::take(std::string_view piece) {
  if (failure_) {
    failureThrown_ = true;
    std::rethrow_exception(failure_);
  }
  if (!worker_.joinable()) {
    if (piece.size() <= inlineBytes_ - inlineTaken_ || !startWorker()) {
      inlineTaken_ += piece.size();
      next_->read(piece, 0);
      next_->use(0);
      return;
    }
  }
  try {
    std::unique_lock lock(mutex_);
    for (;;) {
      useReadBatches(lock);
      // After the batches read before it: they come first in the body.
      if (readFailure_) std::rethrow_exception(readFailure_);
      if (piece.empty()) return;
      if (written_ - used_ == ringBytes_) {
        // Only using a batch gives room back, and the worker is reading
        // one: there is always one to wait for, or its failure.
        takerWakes_.wait(lock, [&] { return batchesRead_ != batchesUsed_ || readFailure_; });
        continue;
      }
      const std::size_t at = written_ % ringBytes_;
      const std::size_t count =
          std::min({piece.size(), ringBytes_ - (written_ - used_), ringBytes_ - at});
      lock.unlock();
      std::memcpy(ring_.get() + at, piece.data(), count);
      piece.remove_prefix(count);
      lock.lock();
      written_ += count;
      if (written_ - read_ >= quarterOf(ringBytes_)) workerWakes_.notify_one();
    }
  } catch (...) {
    failure_ = std::current_exception();
    failureThrown_ = true;
    stopWorker();
    throw;
  }
}

void WorkerSink::end() {
  finishBody();
  if (failure_ && !failureThrown_) {
    failureThrown_ = true;
    std::rethrow_exception(failure_);
  }
}

bool WorkerSink::startWorker() noexcept {
  try {
    ring_ = std::make_unique_for_overwrite<char[]>(ringBytes_);
    batchEnds_ = std::make_unique_for_overwrite<std::size_t[]>(next_->batches());
    worker_ = std::thread([this] { work(); });
    return true;
  } catch (...) {
    // The body is read all the same, only without the overlap.
    ring_.reset();
    inlineBytes_ = std::numeric_limits<std::size_t>::max();
    return false;
  }
}

void WorkerSink::work() noexcept {
  const std::size_t batches = next_->batches();
  std::unique_lock lock(mutex_);
  for (;;) {
    workerWakes_.wait(lock, [&] {
      return stopped_ || (batchesRead_ - batchesUsed_ < batches &&
                          (written_ - read_ >= quarterOf(ringBytes_) || ended_));
    });
    if (stopped_ || written_ == read_) return;  // stopped, or ended and all of it read
    const std::size_t at = read_ % ringBytes_;
    const std::size_t count = std::min({written_ - read_, ringBytes_ - at, quarterOf(ringBytes_)});
    const std::size_t batch = batchesRead_ % batches;
    lock.unlock();
    try {
      next_->read(std::string_view(ring_.get() + at, count), batch);
    } catch (...) {
      lock.lock();
      readFailure_ = std::current_exception();
      takerWakes_.notify_one();
      return;
    }
    lock.lock();
    read_ += count;
    batchEnds_[batch] = read_;
    ++batchesRead_;
    takerWakes_.notify_one();
  }
}

// Outside the lock: the worker reads into no batch waiting to be used, nor
// writes the ring anywhere, and the ring bytes such a batch views stay
// until it has been used.
void WorkerSink::useReadBatches(std::unique_lock<std::mutex>& lock) {
  const std::size_t batches = next_->batches();
  while (batchesUsed_ != batchesRead_) {
    const std::size_t batch = batchesUsed_ % batches;
    lock.unlock();
    next_->use(batch);
    lock.lock();
    used_ = batchEnds_[batch];
    ++batchesUsed_;
    workerWakes_.notify_one();
  }
}

// The rest of the body read and used, unless `next` has thrown already or
// throws now (kept in `failure_`), and the worker joined.
void WorkerSink::finishBody() noexcept {
  if (worker_.joinable() && !failure_) {
    try {
      std::unique_lock lock(mutex_);
      ended_ = true;
      workerWakes_.notify_one();
      for (;;) {
        useReadBatches(lock);
        if (readFailure_) std::rethrow_exception(readFailure_);
        if (used_ == written_) break;
        takerWakes_.wait(lock, [&] { return batchesRead_ != batchesUsed_ || readFailure_; });
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  stopWorker();
}

void WorkerSink::stopWorker() noexcept {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  workerWakes_.notify_one();
  worker_.join();
}

}  // namespace dutylamp
