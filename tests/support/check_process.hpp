// Runs a program as the monitoring scheduler would: a given environment and
// nothing inherited, no input, and every byte it writes kept for the test.
#pragma once

#include <string>
#include <vector>

namespace dutylamp::testing {

struct CheckOutcome {
  int exitStatus = -1;    // the exit status, or -1 when the program did not exit normally
  bool signaled = false;  // true when a signal ended it (then exitStatus is -1)
  std::string out, err;   // everything it wrote to standard output and standard error
  // The most resident memory it held, in KiB (ru_maxrss). An upper bound:
  // the kernel also counts the spawning process's high-water mark at the
  // moment of the spawn, so a test bounding it keeps big data elsewhere.
  long peakRssKib = 0;
};

// Runs the program at `path` with exactly `environment` ("NAME=value"
// strings, nothing inherited), `arguments` after argv[0] (which is `path`),
// standard input from /dev/null, capturing standard output and standard
// error fully, and waits for it. A program still running after 60 seconds
// is killed with SIGKILL (signaled then true), so a hung check fails its test
// instead of hanging it. When the program cannot be started at all,
// exitStatus is -1, signaled false and err says why.
[[nodiscard]] CheckOutcome runProcess(const std::string& path,
                                      const std::vector<std::string>& environment,
                                      const std::vector<std::string>& arguments = {});

}  // namespace dutylamp::testing
