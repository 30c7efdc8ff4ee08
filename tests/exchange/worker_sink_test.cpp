// A body handed on by a worker: every byte in order, the first ones in
// the taker's own thread and in its pieces, the rest from one other
// thread; what the next sink throws there comes back once; and no ring,
// full or empty, and no failure leaves a side waiting.
#include "dutylamp/exchange/worker_sink.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Keeps what it is handed and which thread handed each piece. It reads
// the piece again once it has kept it: a ring handing the same bytes to
// the taker to overwrite meanwhile shows as a difference (and as a race
// under ThreadSanitizer). Throws `failure` instead once it would hold more
// than `failAfter` bytes, and from then on.
struct Recorder final : BodySink {
  std::string bytes;
  std::vector<std::size_t> pieceSizes;
  std::vector<std::thread::id> threads;
  std::size_t failAfter = std::string::npos;
  std::exception_ptr failure;
  bool failed = false;
  int takesAfterFailure = 0;
  bool overwritten = false;
  int ends = 0;

  void take(std::string_view piece) override {
    if (failed) ++takesAfterFailure;
    if (failure && (failed || bytes.size() + piece.size() > failAfter)) {
      failed = true;
      std::rethrow_exception(failure);
    }
    bytes.append(piece);
    pieceSizes.push_back(piece.size());
    threads.push_back(std::this_thread::get_id());
    if (std::string_view(bytes).substr(bytes.size() - piece.size()) != piece) overwritten = true;
  }
  void end() override { ++ends; }
};

TEST(WorkerSink, HandsOnEveryByteInOrderTheFirstOnesHere) {
  const struct {
    const char* name;
    std::size_t bodyBytes;
    std::vector<std::size_t> pieceSizes;
    std::size_t inlineBytes;
    std::size_t ringBytes;
  } kCases[] = {
      {"one piece, all of it here", 1000, {1000}, 1000, 16},
      {"pieces within the inline part", 1000, {7, 300, 1}, 1000, 16},
      {"a ring of one byte", 3000, {1, 50, 7, 0, 999}, 0, 1},
      {"pieces larger than the ring", 20000, {1000, 3, 4096}, 0, 64},
      {"pieces that straddle the wrap", 50000, {13, 29, 31}, 0, 100},
      {"here first, then through the ring", 40000, {17, 512, 3}, 1000, 256},
      {"the default ring", 3 << 20, {16 << 10, 1, 512 << 10}, 1 << 20, WorkerSink::kRingBytes},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = body(c.bodyBytes);
    const std::vector<std::string> pieces = cut(text, c.pieceSizes);
    Recorder recorder;
    {
      WorkerSink sink(recorder, c.inlineBytes, c.ringBytes);
      for (const std::string& piece : pieces) sink.take(piece);
      sink.end();
      ASSERT_EQ(recorder.bytes.size(), text.size()) << "all of it, once end returned";
    }
    EXPECT_TRUE(recorder.bytes == text);
    EXPECT_FALSE(recorder.overwritten);
    EXPECT_EQ(recorder.ends, 1);
    // The pieces that fit in the inline part go on here as they came;
    // every later byte from one other thread.
    std::size_t here = 0;
    std::size_t herePieces = 0;
    for (const std::string& piece : pieces) {
      if (here + piece.size() > c.inlineBytes) break;
      here += piece.size();
      ++herePieces;
    }
    ASSERT_GE(recorder.threads.size(), herePieces);
    for (std::size_t i = 0; i < recorder.threads.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      if (i < herePieces) {
        EXPECT_EQ(recorder.threads[i], std::this_thread::get_id());
        EXPECT_EQ(recorder.pieceSizes[i], pieces[i].size());
      } else {
        EXPECT_NE(recorder.threads[i], std::this_thread::get_id());
        EXPECT_EQ(recorder.threads[i], recorder.threads[herePieces]);
        EXPECT_LE(recorder.pieceSizes[i], c.ringBytes);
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
  EXPECT_EQ(recorder.ends, 2);
}

TEST(WorkerSink, ThrowsWhatTheNextSinkThrewOnceAndTakesNoMore) {
  const struct {
    const char* name;
    std::size_t inlineBytes;
    std::size_t ringBytes;
    std::size_t failAfter;
  } kCases[] = {
      {"on the worker, early, with a ring of one byte", 0, 1, 10},
      {"on the worker, with pieces still to come", 0, 64, 2000},
      {"on the worker, at the last bytes", 0, 64, 9990},
      {"here, before any worker", 5000, 64, 1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = body(10000);
    Recorder recorder;
    recorder.failAfter = c.failAfter;
    recorder.failure = std::make_exception_ptr(std::bad_alloc());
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
    EXPECT_TRUE(recorder.failed);
    EXPECT_EQ(recorder.takesAfterFailure, 0) << "nothing handed on after the failure";
    EXPECT_LE(recorder.bytes.size(), c.failAfter);
    EXPECT_TRUE(recorder.bytes == text.substr(0, recorder.bytes.size()));
  }
}

TEST(WorkerSink, ThrowsFromTakeOnceTheWorkerFailedRatherThanWaitForRoom) {
  // The worker fails on its first bytes and a ring of four bytes fills at
  // once: every take after that must throw, none wait for a reader that
  // is gone.
  Recorder recorder;
  recorder.failAfter = 0;
  recorder.failure = std::make_exception_ptr(std::runtime_error("judging failed"));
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

TEST(WorkerSink, LeftWithoutEndHandsOnWhatItHasAndJoinsTheWorker) {
  const std::string text = body(30000);
  Recorder recorder;
  {
    WorkerSink sink(recorder, 0, 128);
    for (const std::string& piece : cut(text, {1000})) sink.take(piece);
  }
  EXPECT_TRUE(recorder.bytes == text);

  // A failure nobody asked for is dropped, not thrown from the destructor.
  Recorder failing;
  failing.failAfter = 100;
  failing.failure = std::make_exception_ptr(std::bad_alloc());
  {
    WorkerSink sink(failing, 0, 4096);
    sink.take(text.substr(0, 200));
  }
  EXPECT_EQ(failing.bytes, "");
}

}  // namespace
}  // namespace dutylamp
