// The elapsed time of a result report, read from the text between its
// parentheses.
#pragma once

#include <optional>
#include <string_view>

namespace zu::trovel {

// The elapsed seconds of a report, from the text between its parentheses
// without the final "s": a decimal number or a word for infinity or
// not-a-number. Nothing when the text is not a number or overflows.
std::optional<double> parseElapsed(std::string_view s);

}  // namespace zu::trovel
