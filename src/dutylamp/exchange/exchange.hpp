// The exchange stage: from the deployment settings to the roster service's
// 200 body, handed on as it arrives. Only fetchRoster, the stage's entry,
// prints a failure and ends the run.
#pragma once

#include "dutylamp/base/environment.hpp"
#include "dutylamp/exchange/body_sink.hpp"

namespace dutylamp {

// Reads the settings and the proxy choice from `environment`, starts the
// libcurl transport and runs the request chain (see fetch), the final 200
// body going to `body` piece by piece as it arrives. Returns once that body
// has ended, also when the connection cut it short: the body's reader
// decides on what came. Otherwise writes one line and ends the process
// with status 3: "UNKNOWN: " + the reason for refused settings, a
// transport that cannot start or a failed exchange (the time limit
// included, however much of the body had come); for a final status other
// than 200, "UNKNWON: dutylamp is unable to fetch json from '<endpoint>':
// <status>", whose body `body` never sees. What `body` throws comes
// through.
void fetchRoster(const Environment& environment, BodySink& body);

}  // namespace dutylamp
