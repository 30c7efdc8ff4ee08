// What one request's transfer gathers, as the transport hands it over: the
// head line by line, then the body. The final head's status decides what
// happens to the body: a 200 body goes on as it arrives, gzip-decoded when
// the head says so, and any other is neither taken nor waited for. Plain
// code, so the rules are tested without a server; the transport only
// forwards what libcurl delivers and asks whether to go on.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dutylamp/base/result.hpp"
#include "dutylamp/exchange/body_sink.hpp"
#include "dutylamp/exchange/gzip.hpp"
#include "dutylamp/exchange/response_head.hpp"
#include "dutylamp/exchange/transport.hpp"

namespace dutylamp {

class ResponseReader {
 public:
  // A 200 body goes to `body`, which must outlive the reader. `timeIsUp`,
  // when given, is asked before each piece of a 200 body is handed on, and
  // after each chunk a gzip body inflates to (see GzipDecoder): the
  // transport's clock is not read while a piece is decoded, and a hostile
  // piece can take seconds.
  explicit ResponseReader(BodySink& body, std::function<bool()> timeIsUp = {})
      : body_(&body), timeIsUp_(std::move(timeIsUp)) {}

  // Takes one head line as libcurl delivers it (line ending included).
  // Returns false when the transfer must end: the line is malformed (see
  // ResponseHead::feed) or there was no memory for it.
  [[nodiscard]] bool takeHeadLine(std::string_view line);

  // Takes bytes of the body and, for a 200, hands them on. Returns false
  // when the transfer must end: the gzip data is corrupt, the time is up,
  // the sink threw, or they belong to a body nobody reads (the status is
  // not 200) and do not complete it. Never called before the final head
  // is complete; never throws, as libcurl calls it.
  [[nodiscard]] bool takeBody(std::string_view bytes) noexcept;

  // Whether the transfer may wait for more bytes. False once the final head
  // says the body is not wanted and the body is not known to have all come
  // with the head (by its length: a chunked body, or one read to the close,
  // never is); a transfer that ends then keeps no connection, one whose
  // body had all come may keep it.
  [[nodiscard]] bool waitsForMore() const;

  // The response, once the transfer is over. `cause` is the transport's
  // description when the transfer did not end normally (also when it was
  // ended from here), "" when it did; `timedOut` says it ran out of time.
  // Rethrows what the sink threw before anything else: that ended the
  // transfer. Fails with the head's fault, "out of memory while reading
  // the response", the gzip decoder's reason, or `cause` when the transfer
  // failed before the final head was complete or ran out of time (a body
  // cut by the time limit is no roster to judge, unlike one the server
  // cut); with "the response head was cut short" when the head never
  // completed. When `timeIsUp` ended the body, fails
  // with kind ErrorKind::kDeadline, as a `timedOut` transfer's failure is
  // meant to be taken.
  [[nodiscard]] Result<Response> finish(std::string_view cause, bool timedOut);

 private:
  [[nodiscard]] bool unwantedBodyComplete() const;

  ResponseHead head_;
  std::string headError_;
  bool outOfMemory_ = false;
  BodySink* body_;
  std::function<bool()> timeIsUp_;
  std::optional<GzipDecoder> gzip_;  // for a 200 body so coded
  // What ended a 200 body: the gzip decoder's failure, or the time.
  std::optional<Error> bodyFailure_;
  std::exception_ptr sinkFailure_;
  // The final head is complete and its status is not 200.
  bool bodyUnwanted_ = false;
  std::uint64_t unwantedBytes_ = 0;  // of that body, what arrived with the head
};

}  // namespace dutylamp
