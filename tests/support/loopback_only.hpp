// Keeps the processes a test binary starts on this machine: their name
// look-ups go to a loopback address where nothing answers, and their
// network holds nothing but loopback, whatever the host's resolver is.
#pragma once

#include <optional>
#include <string>

namespace dutylamp::testing {

// Moves this process, and so every process it starts afterwards, into
// private mount and network namespaces: directly when it may (root), else
// inside a new user namespace mapping its own user and group to themselves.
// There:
// - the network has only its loopback interface, brought up, so nothing
//   sent leaves the machine and nothing listens on 127.0.0.1:53;
// - mount propagation is private, so nothing below reaches the host's
//   mounts;
// - /etc/resolv.conf names 127.0.0.1 as the only name server, /etc/hosts
//   names only localhost, and /etc/nsswitch.conf looks hosts up in those
//   two alone (no mDNS, no local resolver daemon), each bind-mounted over
//   the host's file where that exists.
// Call once, before any thread starts (only a single-threaded process may
// enter a user namespace). Never throws; the outcome is kept for
// notConfinedToLoopback.
void confineToLoopback();

// Why the processes started from here are not confined as above (the step
// that failed and the system's reason), or std::nullopt when they are. A
// test that makes the check resolve a name skips with this text, so the
// look-up is never sent to the host's resolver.
[[nodiscard]] const std::optional<std::string>& notConfinedToLoopback();

}  // namespace dutylamp::testing
