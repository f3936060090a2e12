#pragma once
// Which addresses the host may hand to the system's opener: http and https addresses with a
// host name, mailto: and tel:. Everything else (file:, javascript:, data:, relative or
// empty text) is refused.
//
// Pure function; any thread.
//
//   urlRefusal("https://example.org/")   == std::nullopt
//   urlRefusal("file:///etc/passwd")     == "address not allowed: file:///etc/passwd"
#include <optional>
#include <string>
#include <string_view>

namespace larkline {

// None when the address may be opened; otherwise why not.
std::optional<std::string> urlRefusal(std::string_view url);

}  // namespace larkline
