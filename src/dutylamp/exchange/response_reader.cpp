// The rules for one transfer's head and body: what is kept, what ends the
// transfer, and what comes back. No libcurl here: the transport forwards
// what it gets and acts on the answers.
#include "dutylamp/exchange/response_reader.hpp"

#include <new>
#include <utility>

namespace dutylamp {

bool ResponseReader::takeHeadLine(std::string_view line) {
  const bool wasComplete = head_.complete();
  try {
    if (auto fed = head_.feed(line); !fed) {
      headError_ = fed.error();
      return false;
    }
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
    return false;
  }
  if (wasComplete || !head_.complete()) return true;
  if (head_.status() != 200) {
    bodyUnwanted_ = true;
    return true;
  }
  // Sizes the body once when the server says how long it is. Only address
  // space is taken, so a lying Content-Length costs nothing, and a refused
  // mapping just leaves the buffer to grow.
  if (const auto length = head_.bodyLength()) {
    if (*length <= static_cast<std::uint64_t>(static_cast<std::size_t>(-1))) {
      static_cast<void>(body_.reserve(static_cast<std::size_t>(*length)));
    }
  }
  return true;
}

bool ResponseReader::takeBody(std::string_view bytes) {
  if (bodyUnwanted_) {
    // Bytes that came with the head are let through; if they do not
    // complete the body, the transfer ends here instead of waiting for more.
    unwantedBytes_ += bytes.size();
    return unwantedBodyComplete();
  }
  if (!body_.append(bytes)) {
    outOfMemory_ = true;
    return false;
  }
  return true;
}

bool ResponseReader::waitsForMore() const { return !bodyUnwanted_ || unwantedBodyComplete(); }

// A body framed by chunks or by the close is never counted complete: only
// libcurl sees where it ends, and it would wait for that end.
bool ResponseReader::unwantedBodyComplete() const {
  const auto length = head_.bodyLength();
  return length && unwantedBytes_ >= *length;
}

Result<Response> ResponseReader::finish(std::string_view cause, bool timedOut) {
  if (!headError_.empty()) return Error{headError_};
  if (outOfMemory_) return Error{"out of memory while reading the response"};
  if ((!cause.empty() && !head_.complete()) || timedOut) return Error{std::string(cause)};
  if (!head_.complete()) return Error{"the response head was cut short"};
  Response response;
  response.status = head_.status();
  response.statusText = head_.statusText();
  response.location = head_.location();
  response.gzip = head_.gzip();
  response.body = std::move(body_);
  return response;
}

}  // namespace dutylamp
