// The name of the machine this program runs on, as the system gives it,
// for reports that say where a run happened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zu::base {

// The machine's name as the system gives it, lower-cased; "localhost" when
// the system tells none.
std::string HostName();

// The name a report shows for `raw`, the system's answer (nullopt when it
// failed): ASCII letters lower-cased, and "localhost" for a missing or empty
// name.
std::string HostNameOf(std::optional<std::string_view> raw);

namespace host_internal {
// The host's own call for the name; nullopt when it fails.
std::optional<std::string> systemHostName();
}  // namespace host_internal

}  // namespace zu::base
