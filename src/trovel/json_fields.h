// The fields of an event's JSON line: Time, Action, Package, Test, Elapsed
// and the key of Output.
#pragma once

#include <string_view>

#include "base/clock.h"
#include "trovel/padded_view.h"
#include "trovel/room.h"

namespace zu::trovel {

// Each writer writes at `p` and returns the end of what it wrote; past that
// end it may write up to kWriteSlack bytes (see room.h).

// The fields, each with the comma before it but for the Action field, which
// comes first. A text field with an empty value is left out. The Action
// field needs room for its key and jsonStringRoom of the action, a text
// field for kKeyRoom and jsonStringRoom of its value, the Elapsed field for
// kElapsedFieldSize bytes.
char* writeTimeField(char* p, const base::LocalTime& t);
char* writeActionField(char* p, std::string_view action);
char* writePackageField(char* p, std::string_view value);
char* writeTestField(char* p, std::string_view value);
// writeTestField for a value with room after it (see writePaddedJSONString).
char* writePaddedTestField(char* p, paddedView value);
char* writeElapsedField(char* p, double v);
// The key of the Output field with its comma; its value follows.
inline constexpr std::string_view kOutputKey = ",\"Output\":";

}  // namespace zu::trovel
