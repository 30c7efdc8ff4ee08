// A plain TCP client on the loopback interface, for tests that must see the
// bytes of an exchange without an HTTP library in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dutylamp/base/unique_fd.hpp"

namespace dutylamp::testing {

class RawClient {
 public:
  // Connects to 127.0.0.1:`port`. Every read gives up after 10 seconds of
  // silence, so a test fails instead of hanging on a server that stalls.
  explicit RawClient(std::uint16_t port);

  // False when the connection could not be made.
  [[nodiscard]] bool connected() const { return connected_; }

  // Sends all of `data`; false when the connection fails first.
  [[nodiscard]] bool send(std::string_view data);

  // Exactly `count` bytes, or fewer when the connection ends first.
  [[nodiscard]] std::string read(std::size_t count);

  // The bytes up to and including the first `delimiter`, or all that came
  // when the connection ended before it.
  [[nodiscard]] std::string readThrough(std::string_view delimiter);

  // Everything until the connection ends; lastError() then says how.
  [[nodiscard]] std::string readToEnd();

  // 0 after a clean end of the stream, else the errno of the failed read.
  [[nodiscard]] int lastError() const { return lastError_; }

 private:
  // Receives once into pending_; false at the end of the stream or an error.
  bool receive();

  UniqueFd fd_;
  bool connected_ = false;
  int lastError_ = 0;
  std::string pending_;  // received but not yet handed out
};

}  // namespace dutylamp::testing
