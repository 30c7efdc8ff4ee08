// The sample service's HTTP/1.1 side: reading request heads from a
// connection, keeping it alive between requests, and writing responses
// whose bodies may be shared by every connection.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dutylamp {

// One request head.
struct ServiceRequest {
  std::string method, target, version;                       // from the request line
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed

  // The first value of header `name`, ASCII case ignored; "" when absent.
  [[nodiscard]] std::string_view header(std::string_view name) const;
};

// Parses a head ending in its blank line:
//   head = method SP target SP "HTTP/" DIGIT "." DIGIT CRLF *( name ":" OWS value OWS CRLF ) CRLF
// std::nullopt when it does not have that shape (a header without a colon
// or with an empty name included).
[[nodiscard]] std::optional<ServiceRequest> parseRequestHead(std::string_view head);

struct ServiceResponse {
  int code = 200;
  std::string_view reason = "OK";  // a literal: outlives the response
  // Everything but Content-Length and Connection, which the writer adds.
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body;  // null for an empty body
};

using ServiceHandler = std::function<ServiceResponse(const ServiceRequest&)>;

// Serves the connected socket `fd` (owned: closed on return) until the
// client closes it, asks for it to be closed, sends nothing or takes nothing
// for a minute, or sends a head that is malformed (400), over 64 KiB (431),
// of another HTTP version (505) or with a chunked body (501). HEAD gets the
// headers of GET without the body. Never throws.
void serveConnection(int fd, const ServiceHandler& handler) noexcept;

}  // namespace dutylamp
