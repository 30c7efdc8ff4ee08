// Whether this build of the end-to-end tests runs the check under valgrind
// memcheck (tests/CMakeLists.txt builds them once more so, with the label
// `valgrind`). A run takes seconds there and valgrind's own memory is
// measured with it: scenarios run once each, not in every variant, memory
// bounds are not checked, and the tables that only vary routing, status
// codes or settings over code paths other scenarios take are skipped, their
// rules being checked by the unit tests and fuzz targets under the
// sanitizers.
#pragma once

#ifndef DUTYLAMP_E2E_UNDER_VALGRIND
#define DUTYLAMP_E2E_UNDER_VALGRIND 0
#endif

namespace dutylamp::testing {

inline constexpr bool kUnderValgrind = DUTYLAMP_E2E_UNDER_VALGRIND != 0;

}  // namespace dutylamp::testing
