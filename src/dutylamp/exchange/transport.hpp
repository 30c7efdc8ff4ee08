// One request and its response, and the interface of whatever sends it:
// no redirects followed and no proxy chosen there. The request chain above
// it is plain code that tests drive with a fake transport; the libcurl one
// is curl_transport.hpp.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dutylamp/base/result.hpp"
#include "dutylamp/exchange/body_sink.hpp"

namespace dutylamp {

struct Request {
  std::string url;                   // absolute, without userinfo
  std::string target;                // the request line's target; "" for libcurl's own from url
  std::string proxy;                 // "http://host:port", or "" for a direct connection
  std::vector<std::string> headers;  // "Name: value" in wire order; "Name:" removes libcurl's own
  std::vector<std::string> proxyHeaders;  // sent to the proxy only (its request or CONNECT)
  // The most the whole request may take, from resolving the name to the
  // last byte of the body; zero for no limit but the connection's own.
  std::chrono::milliseconds timeLimit{0};
};

struct Response {
  int status = 0;
  std::string statusText;               // "404 Not Found"
  std::optional<std::string> location;  // trimmed, never empty
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends one GET and reads the response. Fails when anything goes wrong
  // before the final response head is complete (resolution, connection, a
  // malformed or cut head), the description being the cause alone. Once
  // that head is complete, its status decides: a 200 body goes to `body`
  // piece by piece as it arrives, gzip-decoded when so coded, and an error
  // in the transfer only ends it (the response comes back, and the reader
  // of the body decides on the bytes that arrived), while corrupt gzip
  // data fails the request; any other body is neither read nor waited
  // for, and the transfer ends at once (keeping the connection for a
  // follow-up only when the body had all come with the head). Running out
  // of `timeLimit` fails the request, even with the head complete, with an
  // error of kind ErrorKind::kDeadline; every other failure, a limit of the
  // transport's own included, is kFailure. What `body` throws ends the
  // transfer and comes out of here. A request never takes bytes that
  // waited on a kept connection before it was sent as its response.
  [[nodiscard]] virtual Result<Response> perform(const Request& request, BodySink& body) = 0;
};

}  // namespace dutylamp
