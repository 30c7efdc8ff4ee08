// Reading and checking the CA bundle named by DUTYLAMP_CA_FILE. Only the
// path is ever shown; the bundle is public, but a wrong path may name a
// file that is not.
#include "dutylamp/exchange/ca_file.hpp"

#include <string_view>

#include "dutylamp/base/quote.hpp"

namespace dutylamp {
namespace {

constexpr std::string_view kSetting = "DUTYLAMP_CA_FILE: ";
constexpr std::string_view kCertificateStart = "-----BEGIN CERTIFICATE-----";

}  // namespace

Result<std::string> loadCaFile(const std::string& path, const FileReader& readFile) {
  auto bundle = readFile(path);
  if (!bundle) return Error{std::string(kSetting) + bundle.error()};
  if (bundle->find(kCertificateStart) == std::string::npos) {
    return Error{std::string(kSetting) + "'" + reportSafe(path) +
                 "' holds no PEM certificate (no " + std::string(kCertificateStart) + " line)"};
  }
  return bundle;
}

Result<std::string> readCaFile(const std::string& path) {
  return readGuardedFile(path, kMaxCaFileSize);
}

std::string whatIsTrusted(std::string_view path) {
  if (path.empty()) return "trusting the system's CA store";
  return "trusting DUTYLAMP_CA_FILE " + quoted(path);
}

}  // namespace dutylamp
