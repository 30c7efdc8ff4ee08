// Where the roster's body goes as it arrives: the exchange hands each piece
// on and keeps none, and knows nothing of what reads them (the run wires
// the roster reader here).
#pragma once

#include <string_view>

namespace dutylamp {

class BodySink {
 public:
  virtual ~BodySink() = default;

  // Takes the next piece of the body, valid only during the call; the
  // pieces come in order and together are the body as far as it came. May
  // throw; the exchange ends the transfer then and lets the exception
  // through to its caller once the transport is done with it.
  virtual void take(std::string_view piece) = 0;
};

}  // namespace dutylamp
