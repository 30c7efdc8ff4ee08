// Placeholder until the roster reader lands.
#include "dutylamp/roster.hpp"

#include "dutylamp/report.hpp"

namespace dutylamp {

Result<std::optional<Roster>> decodeRoster(std::string_view) {
  return Error{"the roster reader is not built yet"};
}

Roster getLists(std::string_view body) {
  auto decoded = decodeRoster(body);
  if (!decoded) failUnknown(decoded.error());
  if (!decoded->has_value()) failUnknown("the roster document is null");
  return std::move(**decoded);
}

}  // namespace dutylamp
