// The raw marker scan: find the first marker, cut out its quoted text and
// decode it.
#include "kestrel/marker.h"

#include <optional>

#include "kestrel/parse_error.h"
#include "kestrel/quoted_literal.h"

namespace zu::kestrel {

IdResult readRaw(const std::string& name, std::string_view data) {
  size_t start = data.find(zuBuildPrefix);
  if (start == std::string_view::npos) return std::string();
  size_t end = data.find(zuBuildEnd, start + zuBuildPrefix.size());
  if (end == std::string_view::npos) return malformed(name);
  // From the prefix's closing double quote through the end marker's opening one.
  size_t from = start + zuBuildPrefix.size() - 1;
  std::optional<std::string> id = unquote(data.substr(from, end + 1 - from));
  if (!id) return malformed(name);
  return std::move(*id);
}

}  // namespace zu::kestrel
