#pragma once
// The phone test on a user-agent string. The desktop has no user agent, so it is never a
// phone; the test stays so that phone defaults keep working where one exists.
#include <string_view>

namespace larkline {

// True when userAgent contains "Android", "iPhone", "iPad" or "iPod", ignoring case.
bool isPhone(std::string_view userAgent);

}  // namespace larkline
