// The user name and password of a proxy URL, as they go to the proxy in
// Proxy-Authorization: decoded as libcurl decodes them, and held to the
// rule the service's own credentials keep.
#pragma once

#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

// The Proxy-Authorization value ("Basic ...") for `user` and `password` as
// written in the proxy URL of `variable` (HTTP_PROXY, say), each
// percent-decoded first as libcurl decodes a URL. Fails when the decoded texts are what Basic
// credentials cannot carry (userRefusal, passwordRefusal), naming the part, `variable` and the
// rule, never the text.
[[nodiscard]] Result<std::string> proxyAuthorization(std::string_view user,
                                                     std::string_view password,
                                                     std::string_view variable);

}  // namespace dutylamp
