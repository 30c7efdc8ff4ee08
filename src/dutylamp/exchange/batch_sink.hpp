// Where a large body goes when its work on a piece splits in two: reading
// the piece into a batch, which may run on another thread, and using the
// batch, which runs in the thread that takes the body, batch after batch
// in the order of the pieces. The run reads the roster into batches and
// judges each one here.
#pragma once

#include <cstddef>
#include <string_view>

namespace dutylamp {

class BatchSink {
 public:
  virtual ~BatchSink() = default;

  // How many batches the sink holds, numbered [0:batches()): so many may
  // be read and not yet used at a time.
  [[nodiscard]] std::size_t batches() const noexcept { return batches_; }

  // Reads the next piece of the body into batch `batch`, which holds no
  // batch still to be used. The piece stays valid, unchanged, until that
  // batch has been used, so the batch may view it. May throw; nothing more
  // is read or used then.
  virtual void read(std::string_view piece, std::size_t batch) = 0;

  // Uses batch `batch`, read last into it; the batches are used in the
  // order they were read, each once. May throw; nothing more is read or
  // used then.
  virtual void use(std::size_t batch) = 0;

 protected:
  // `batches` is 1 at least.
  explicit BatchSink(std::size_t batches) noexcept : batches_(batches) {}

 private:
  std::size_t batches_;
};

}  // namespace dutylamp
