// The ring between the exchange's thread (the taker) and the worker: each
// side copies or reads outside the lock, only ever in the part of the ring
// the other leaves it, and says under the lock how far it got.
#include "dutylamp/exchange/worker_sink.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dutylamp {
namespace {

// The ring goes round in quarters: the worker reads once a quarter has
// come (or the body ended) and hands on at most a quarter at a time, and a
// taker that found the ring full copies again once a quarter is free. So
// each side wakes the other a few times a ring, not for every piece of a
// few KiB, and neither waits for the other to get through the whole ring.
std::size_t quarterOf(std::size_t bytes) noexcept { return bytes / 4 + (bytes % 4 != 0); }

}  // namespace

WorkerSink::WorkerSink(BodySink& next, std::size_t inlineBytes, std::size_t ringBytes) noexcept
    : next_(&next), ringBytes_(std::max<std::size_t>(ringBytes, 1)), inlineBytes_(inlineBytes) {}

WorkerSink::~WorkerSink() { stopWorker(); }

void WorkerSink::take(std::string_view piece) {
  if (!worker_.joinable()) {
    if (piece.size() <= inlineBytes_ - inlineTaken_ || !startWorker()) {
      inlineTaken_ += piece.size();
      next_->take(piece);
      return;
    }
  }
  std::unique_lock lock(mutex_);
  while (!piece.empty()) {
    if (written_ - read_ == ringBytes_) {
      takerWakes_.wait(lock, [&] {
        return ringBytes_ - (written_ - read_) >= quarterOf(ringBytes_) || failure_;
      });
    }
    if (failure_) {
      failureThrown_ = true;
      std::rethrow_exception(failure_);
    }
    const std::size_t at = written_ % ringBytes_;
    const std::size_t count =
        std::min({piece.size(), ringBytes_ - (written_ - read_), ringBytes_ - at});
    lock.unlock();
    std::memcpy(ring_.get() + at, piece.data(), count);
    piece.remove_prefix(count);
    lock.lock();
    written_ += count;
    if (written_ - read_ >= quarterOf(ringBytes_)) workerWakes_.notify_one();
  }
}

void WorkerSink::end() {
  stopWorker();
  if (failure_ && !failureThrown_) {
    failureThrown_ = true;
    std::rethrow_exception(failure_);
  }
  next_->end();
}

bool WorkerSink::startWorker() noexcept {
  try {
    ring_ = std::make_unique_for_overwrite<char[]>(ringBytes_);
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
  std::unique_lock lock(mutex_);
  for (;;) {
    workerWakes_.wait(lock, [&] { return written_ - read_ >= quarterOf(ringBytes_) || ended_; });
    if (written_ == read_) return;  // ended, and all of it read
    const std::size_t at = read_ % ringBytes_;
    const std::size_t count = std::min({written_ - read_, ringBytes_ - at, quarterOf(ringBytes_)});
    lock.unlock();
    try {
      next_->take(std::string_view(ring_.get() + at, count));
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      takerWakes_.notify_one();
      return;
    }
    lock.lock();
    read_ += count;
    if (ringBytes_ - (written_ - read_) >= quarterOf(ringBytes_)) takerWakes_.notify_one();
  }
}

void WorkerSink::stopWorker() noexcept {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  workerWakes_.notify_one();
  worker_.join();
}

}  // namespace dutylamp
