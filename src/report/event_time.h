// An event's Time field read as an instant: the RFC 3339 text that
// `trovel -t` writes, to nanoseconds since 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zu::report {

// `YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)`, with `t` or a space for
// the `T` and `z` for the `Z`; digits past the ninth of the fraction are
// ignored. Anything else, a field out of its range, or an instant more than
// kMostSeconds from 1970 (about 126 years, so that the difference of any two
// times fits in 64 bits of nanoseconds) is no time.
inline constexpr int64_t kMostSeconds = 4'000'000'000;
std::optional<int64_t> ParseEventTime(std::string_view s);

}  // namespace zu::report
