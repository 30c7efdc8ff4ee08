// A body read by a worker and used here: every byte in order, the first
// ones read in the taker's own thread and in its pieces, the rest from one
// other thread into the batches in turn, each used here and before its
// bytes leave the ring; what the next sink throws on either thread comes
// back once; and no ring, full or empty, and no failure leaves a side
// waiting.
#include "dutylamp/exchange/worker_sink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dutylamp/exchange/batch_sink.hpp"

namespace dutylamp {
namespace {

// A body of `bytes` bytes that no shift of it repeats soon.
std::string body(std::size_t bytes) {
  std::string text(bytes, '\0');
  unsigned state = 12345;
  for (char& c : text) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>('a' + (state >> 16) % 26);
  }
  return text;
}

// `text` cut into pieces of the sizes in `sizes`, over and over.
std::vector<std::string> cut(const std::string& text, const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
    pieces.push_back(text.substr(at, sizes[i % sizes.size()]));
    at += pieces.back().size();
  }
  return pieces;
}

// Reads each piece into a batch as a view of it and a copy, and using a
// batch appends the copy to `bytes`. Using it reads the view again first:
// a ring that gave a batch's bytes to the taker to overwrite before the
// batch was used shows as a difference (and as a race under
// ThreadSanitizer). Notes which thread read and used each batch, and a
// batch read while it still waited to be used, or used without being read.
// Throws `readFailure` from the read that would take it past
// `failReadingAfter` bytes, and `useFailure` from the use that would take
// `bytes` past `failUsingAfter`, and from then on.
struct Recorder final : BatchSink {
  explicit Recorder(std::size_t batches = 3) : BatchSink(batches), held(batches) {}

  struct Batch {
    std::string_view piece;
    std::string copy;
    bool waiting = false;  // read and not yet used
  };
  std::vector<Batch> held;

  // Written by the thread that reads.
  std::size_t bytesRead = 0;
  std::vector<std::size_t> pieceSizes;
  std::vector<std::thread::id> readers;
  std::size_t failReadingAfter = std::string::npos;
  std::exception_ptr readFailure;
  bool readFailed = false;
  int readsAfterReadFailure = 0;

  // Written by the thread that uses.
  std::string bytes;
  std::vector<std::size_t> batchesUsed;
  std::vector<std::thread::id> users;
  std::size_t failUsingAfter = std::string::npos;
  std::exception_ptr useFailure;
  bool useFailed = false;
  int usesAfterUseFailure = 0;
  bool overwritten = false;

  std::atomic<bool> outOfTurn = false;  // by either thread

  void read(std::string_view piece, std::size_t batch) override {
    if (readFailed) ++readsAfterReadFailure;
    if (readFailure && (readFailed || bytesRead + piece.size() > failReadingAfter)) {
      readFailed = true;
      std::rethrow_exception(readFailure);
    }
    Batch& into = held.at(batch);
    if (into.waiting) outOfTurn = true;
    into = {piece, std::string(piece), true};
    bytesRead += piece.size();
    pieceSizes.push_back(piece.size());
    readers.push_back(std::this_thread::get_id());
  }
  void use(std::size_t batch) override {
    if (useFailed) ++usesAfterUseFailure;
    Batch& used = held.at(batch);
    if (!used.waiting) outOfTurn = true;
    if (used.piece != used.copy) overwritten = true;
    if (useFailure && (useFailed || bytes.size() + used.copy.size() > failUsingAfter)) {
      useFailed = true;
      std::rethrow_exception(useFailure);
    }
    used.waiting = false;
    bytes += used.copy;
    batchesUsed.push_back(batch);
    users.push_back(std::this_thread::get_id());
  }
};

TEST(WorkerSink, ReadsEveryByteInOrderAndUsesEachBatchHereInTurn) {
  const struct {
    const char* name;
    std::size_t bodyBytes;
    std::vector<std::size_t> pieceSizes;
    std::size_t inlineBytes;
    std::size_t ringBytes;
    std::size_t batches;
  } kCases[] = {
      {"one piece, all of it here", 1000, {1000}, 1000, 16, 3},
      {"pieces within the inline part", 1000, {7, 300, 1}, 1000, 16, 3},
      {"a ring of one byte", 3000, {1, 50, 7, 0, 999}, 0, 1, 3},
      {"a ring of one byte, one batch", 3000, {1, 50, 7, 0, 999}, 0, 1, 1},
      {"a ring of five bytes, cut short at its end", 3000, {2, 9, 4}, 0, 5, 2},
      {"pieces larger than the ring", 20000, {1000, 3, 4096}, 0, 64, 3},
      {"pieces that straddle the wrap", 50000, {13, 29, 31}, 0, 100, 3},
      {"pieces that straddle the wrap, more batches than quarters", 50000, {13, 29}, 0, 100, 7},
      {"here first, then through the ring", 40000, {17, 512, 3}, 1000, 256, 2},
      {"all of it left to the end", 4000, {4000}, 0, 4096, 3},
      {"the default ring", 3 << 20, {16 << 10, 1, 512 << 10}, 1 << 20, WorkerSink::kRingBytes, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = body(c.bodyBytes);
    const std::vector<std::string> pieces = cut(text, c.pieceSizes);
    Recorder recorder(c.batches);
    {
      WorkerSink sink(recorder, c.inlineBytes, c.ringBytes);
      std::size_t taken = 0;
      for (const std::string& piece : pieces) {
        sink.take(piece);
        taken += piece.size();
        // Room in the ring comes back only as batches are used.
        ASSERT_LE(taken - recorder.bytes.size(), c.ringBytes);
      }
      sink.end();
      ASSERT_EQ(recorder.bytes.size(), text.size()) << "all of it used, once end returned";
    }
    EXPECT_TRUE(recorder.bytes == text);
    EXPECT_FALSE(recorder.overwritten) << "a batch's bytes overwritten before it was used";
    EXPECT_FALSE(recorder.outOfTurn);
    // The pieces that fit in the inline part are read here as they came,
    // into batch 0, and used at once; every later piece is read on one
    // other thread, into the batches in turn, and used here.
    std::size_t here = 0;
    std::size_t herePieces = 0;
    for (const std::string& piece : pieces) {
      if (here + piece.size() > c.inlineBytes) break;
      here += piece.size();
      ++herePieces;
    }
    ASSERT_GE(recorder.readers.size(), herePieces);
    ASSERT_EQ(recorder.users.size(), recorder.readers.size());
    for (std::size_t i = 0; i < recorder.readers.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      EXPECT_EQ(recorder.users[i], std::this_thread::get_id());
      if (i < herePieces) {
        EXPECT_EQ(recorder.readers[i], std::this_thread::get_id());
        EXPECT_EQ(recorder.pieceSizes[i], pieces[i].size());
        EXPECT_EQ(recorder.batchesUsed[i], 0U);
      } else {
        EXPECT_NE(recorder.readers[i], std::this_thread::get_id());
        EXPECT_EQ(recorder.readers[i], recorder.readers[herePieces]);
        EXPECT_LE(recorder.pieceSizes[i], (c.ringBytes + 3) / 4) << "a quarter of the ring";
        EXPECT_EQ(recorder.batchesUsed[i], (i - herePieces) % c.batches);
      }
    }
  }
}

TEST(WorkerSink, EndsAtOnceWithNothingOrNothingLeftToHandOn) {
  Recorder recorder;
  WorkerSink nothing(recorder, 0, 8);
  nothing.end();
  EXPECT_EQ(recorder.bytes, "");

  WorkerSink sink(recorder, 0, 8);
  sink.take("[1,2,3]");
  sink.end();
  EXPECT_EQ(recorder.bytes, "[1,2,3]");
}

// Whichever thread `next` throws on, the failure comes back once, from
// take or else from end, and nothing is used after it, while every batch
// read before it is; what was used is the body's start.
TEST(WorkerSink, ThrowsWhatTheNextSinkThrewOnceAndUsesNoMore) {
  enum class Fails : std::uint8_t { kReading, kUsing };
  const struct {
    const char* name;
    Fails fails;
    std::size_t inlineBytes;
    std::size_t ringBytes;
    std::size_t failAfter;
  } kCases[] = {
      {"reading on the worker, early, with a ring of one byte", Fails::kReading, 0, 1, 10},
      {"reading on the worker, with pieces still to come", Fails::kReading, 0, 64, 2000},
      {"reading on the worker, at the last bytes", Fails::kReading, 0, 64, 9990},
      {"reading here, before any worker", Fails::kReading, 5000, 64, 1000},
      {"using, early, with a ring of one byte", Fails::kUsing, 0, 1, 10},
      {"using, with pieces still to come", Fails::kUsing, 0, 64, 2000},
      {"using, at the last bytes, which end uses", Fails::kUsing, 0, 64, 9990},
      {"using, with all of it left to the end", Fails::kUsing, 0, 16384, 5000},
      {"using here, before any worker", Fails::kUsing, 5000, 64, 1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = body(10000);
    Recorder recorder;
    if (c.fails == Fails::kReading) {
      recorder.failReadingAfter = c.failAfter;
      recorder.readFailure = std::make_exception_ptr(std::bad_alloc());
    } else {
      recorder.failUsingAfter = c.failAfter;
      recorder.useFailure = std::make_exception_ptr(std::bad_alloc());
    }
    WorkerSink sink(recorder, c.inlineBytes, c.ringBytes);
    // The pieces go on until take throws, as the exchange's do.
    int takeThrew = 0;
    int endThrew = 0;
    for (const std::string& piece : cut(text, {100, 7})) {
      try {
        sink.take(piece);
      } catch (const std::bad_alloc&) {
        ++takeThrew;
        break;
      }
    }
    try {
      sink.end();
    } catch (const std::bad_alloc&) {
      ++endThrew;
    }
    // Once take has thrown it, end does not throw it again; a failure
    // that no take got to is thrown by end.
    EXPECT_EQ(endThrew, takeThrew == 0 ? 1 : 0);
    EXPECT_TRUE(c.fails == Fails::kReading ? recorder.readFailed : recorder.useFailed);
    EXPECT_EQ(recorder.readsAfterReadFailure, 0) << "nothing read after the failure";
    EXPECT_EQ(recorder.usesAfterUseFailure, 0) << "nothing used after the failure";
    if (c.fails == Fails::kReading) {
      // The batches read before it come first in the body.
      EXPECT_EQ(recorder.bytes.size(), recorder.bytesRead) << "every batch read was used";
    }
    EXPECT_LE(recorder.bytes.size(), c.failAfter);
    EXPECT_TRUE(recorder.bytes == text.substr(0, recorder.bytes.size()));
  }
}

// Sets `ended`, if given, when the thread it belongs to ends.
struct ThreadEnd {
  std::promise<void>* ended = nullptr;
  ThreadEnd() = default;
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;
  ~ThreadEnd() {
    if (ended != nullptr) ended->set_value();
  }
};
thread_local ThreadEnd threadEnd;

// The worker fails on its second batch while the first still waits to be
// used: that one comes first in the body, so it is used before the
// failure comes back.
TEST(WorkerSink, UsesTheBatchesReadBeforeAFailureFirst) {
  struct FailsOnTheSecondBatch final : BatchSink {
    FailsOnTheSecondBatch() : BatchSink(3) {}
    int reads = 0;
    std::string first;
    std::string used;
    std::promise<void> workerEnded;
    void read(std::string_view piece, std::size_t /*batch*/) override {
      threadEnd.ended = &workerEnded;
      if (++reads == 1) {
        first = piece;
        return;
      }
      throw std::runtime_error("the second batch is unreadable");
    }
    void use(std::size_t /*batch*/) override { used += first; }
  };
  FailsOnTheSecondBatch next;
  WorkerSink sink(next, 0, 64);
  const std::string text = body(64);
  sink.take(text);
  // Nothing here has control while the worker reads the first batch, fails
  // on the second and, its failure kept, ends.
  next.workerEnded.get_future().wait();
  EXPECT_THROW(sink.end(), std::runtime_error);
  EXPECT_EQ(next.used, text.substr(0, 16));
}

TEST(WorkerSink, ThrowsFromTakeOnceNextFailedRatherThanWaitForRoom) {
  // `next` fails on the first bytes and a ring of four bytes fills at
  // once: every take after that must throw, none wait for a batch that
  // will never come.
  enum class Fails : std::uint8_t { kReading, kUsing };
  for (const Fails fails : {Fails::kReading, Fails::kUsing}) {
    SCOPED_TRACE(fails == Fails::kReading ? "reading on the worker" : "using here");
    Recorder recorder;
    const auto failure = std::make_exception_ptr(std::runtime_error("judging failed"));
    if (fails == Fails::kReading) {
      recorder.failReadingAfter = 0;
      recorder.readFailure = failure;
    } else {
      recorder.failUsingAfter = 0;
      recorder.useFailure = failure;
    }
    WorkerSink sink(recorder, 0, 4);
    int taken = 0;
    int thrown = 0;
    for (const std::string& piece : cut(body(5000), {3})) {
      try {
        sink.take(piece);
        ++taken;
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "judging failed");
        ++thrown;
      }
    }
    EXPECT_GT(thrown, 1600);
    EXPECT_LE(taken, 2) << "no more than the ring holds before the failure shows";
    EXPECT_NO_THROW(sink.end());
    EXPECT_EQ(recorder.bytes, "");
  }
}

TEST(WorkerSink, LeftWithoutEndUsesWhatItHasAndJoinsTheWorker) {
  const std::string text = body(30000);
  Recorder recorder;
  {
    WorkerSink sink(recorder, 0, 128);
    for (const std::string& piece : cut(text, {1000})) sink.take(piece);
  }
  EXPECT_TRUE(recorder.bytes == text);

  // A failure nobody asked for is dropped, not thrown from the destructor,
  // whichever thread it came on.
  Recorder failingToRead;
  failingToRead.failReadingAfter = 100;
  failingToRead.readFailure = std::make_exception_ptr(std::bad_alloc());
  {
    WorkerSink sink(failingToRead, 0, 4096);
    sink.take(text.substr(0, 200));
  }
  EXPECT_EQ(failingToRead.bytes, "");

  Recorder failingToUse;
  failingToUse.failUsingAfter = 0;
  failingToUse.useFailure = std::make_exception_ptr(std::bad_alloc());
  {
    WorkerSink sink(failingToUse, 0, 4096);
    sink.take(text.substr(0, 200));
  }
  EXPECT_EQ(failingToUse.bytes, "");
  EXPECT_EQ(failingToUse.usesAfterUseFailure, 0);
}

}  // namespace
}  // namespace dutylamp
