// The rules for one transfer's head and body: what is kept, what ends the
// transfer, and what comes back. No libcurl here: the transport forwards
// what it gets and acts on the answers.
#include "dutylamp/exchange/response_reader.hpp"

#include <new>
#include <utility>

#include "dutylamp/base/out_of_memory.hpp"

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
  if (head_.gzip()) {
    try {
      gzip_.emplace(*body_, timeIsUp_);
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      return false;
    }
  }
  return true;
}

bool ResponseReader::takeBody(std::string_view bytes) noexcept {
  if (bodyUnwanted_) {
    // Bytes that came with the head are let through; if they do not
    // complete the body, the transfer ends here instead of waiting for more.
    unwantedBytes_ += bytes.size();
    return unwantedBodyComplete();
  }
  try {
    if (!gzip_) {
      if (timeIsUp_ && timeIsUp_()) {
        bodyFailure_ = Error{"the time ran out while the body was read", ErrorKind::kDeadline};
        return false;
      }
      body_->take(bytes);
      return true;
    }
    if (auto decoded = gzip_->take(bytes); !decoded) {
      bodyFailure_ = Error{decoded.error(), decoded.errorKind()};
      return false;
    }
    return true;
  } catch (...) {
    // Through libcurl's C frames no exception may pass: it waits here
    // until the transfer is over.
    sinkFailure_ = std::current_exception();
    return false;
  }
}

bool ResponseReader::waitsForMore() const { return !bodyUnwanted_ || unwantedBodyComplete(); }

// A body framed by chunks or by the close is never counted complete: only
// libcurl sees where it ends, and it would wait for that end.
bool ResponseReader::unwantedBodyComplete() const {
  const auto length = head_.bodyLength();
  return length && unwantedBytes_ >= *length;
}

Result<Response> ResponseReader::finish(std::string_view cause, bool timedOut) {
  if (sinkFailure_) std::rethrow_exception(sinkFailure_);
  if (!headError_.empty()) return Error{headError_};
  if (outOfMemory_) return outOfMemory();
  if (bodyFailure_) return *bodyFailure_;
  if ((!cause.empty() && !head_.complete()) || timedOut) return Error{std::string(cause)};
  if (!head_.complete()) return Error{"the response head was cut short"};
  Response response;
  response.status = head_.status();
  response.statusText = head_.statusText();
  response.location = head_.location();
  return response;
}

}  // namespace dutylamp
