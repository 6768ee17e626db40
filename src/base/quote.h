// %q quoting: a string between double quotes with backslash escapes for
// quotes, backslashes, unprintable characters and invalid UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

namespace zu::base {

std::string Quote(std::string_view s);

}  // namespace zu::base
