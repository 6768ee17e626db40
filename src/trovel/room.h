// The room the converter keeps after its buffers: how far past an end a scan
// may read and a block copy may write, and the largest line an event makes.
#pragma once

#include <cstddef>

namespace zu::trovel {

// Padded storage: a text followed by kReadSlack bytes that may be read.
// The scans look at whole blocks of up to kScanBlock bytes that start before
// the text's end and drop the bits past it. What they scan comes to them as
// a paddedView (padded_view.h), which only such storage, or a longer view,
// can give.
inline constexpr size_t kScanBlock = 64;
inline constexpr size_t kReadSlack = kScanBlock;

// The writers of a line copy whole blocks of up to kCopyBlock bytes: each may
// write that many bytes past the end of what it means to write, and a copy
// out of a field's storage reads that many past the field's end.
inline constexpr size_t kCopyBlock = 64;
inline constexpr size_t kWriteSlack = kCopyBlock;

// The bytes of a JSON string of `n` bytes at most: each byte a six-byte
// escape, and the two quotes.
constexpr size_t jsonStringSize(size_t n) { return 6 * n + 2; }
// The room a writer of such a string needs: the string and the slack.
constexpr size_t jsonStringRoom(size_t n) { return jsonStringSize(n) + kWriteSlack; }

// The most bytes of a field's key with its quotes, colon and the comma
// before it, of a JSON number, and of the Elapsed field.
inline constexpr size_t kKeyRoom = 16;
inline constexpr size_t kNumberSize = 32;
inline constexpr size_t kElapsedFieldSize = kKeyRoom + kNumberSize;

// The most bytes of a line's opening brace and Time field: the key, a date
// and time with the longest fraction and zone, and the comma.
inline constexpr size_t kLineStartSize = 48;

// The room of a line whose Action, Package, Test and Output fields take at
// most `fields` bytes: the start, an Elapsed field, the closing brace, the
// line feed and the slack.
constexpr size_t lineRoom(size_t fields) { return kLineStartSize + fields + kElapsedFieldSize + 2 + kWriteSlack; }

}  // namespace zu::trovel
