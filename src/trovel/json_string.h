// JSON strings as an event line carries them: quoted and escaped byte for
// byte the same way on every host.
#pragma once

#include <string_view>

#include "trovel/padded_view.h"

namespace zu::trovel {

// Each writer writes at `p` and returns the end of what it wrote; past that
// end it may write up to kWriteSlack bytes (see room.h).

// A JSON string: quoted, with control characters, quotes, backslashes, <, >,
// &, U+2028 and U+2029 escaped, and each byte that starts no valid UTF-8
// sequence written as \ufffd. Needs jsonStringRoom(s.size()) bytes.
char* writeJSONString(char* p, std::string_view s);

// writeJSONString for a text with room after it: every block is read whole,
// so the end of the text needs no care of its own.
char* writePaddedJSONString(char* p, paddedView s);

// Both with the block scan written in plain integer arithmetic, as on hosts
// without vector instructions; all give the same bytes.
char* writeJSONStringPortable(char* p, std::string_view s);
char* writePaddedJSONStringPortable(char* p, paddedView s);

}  // namespace zu::trovel
