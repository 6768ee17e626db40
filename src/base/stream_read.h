// Reading a byte stream: the chunk it is read in and handed on, and exact
// reads that fill a buffer whatever pieces the reader delivers.
#pragma once

#include <cstddef>
#include <span>

#include "zu/base/io.h"

namespace zu::base {

// The most bytes a stream (standard input, a child's output) is read in at
// a time and handed on in one piece.
inline constexpr size_t kReadChunk = 32768;

// The pieces a file read whole from start to end (trovel-report's event
// files) is read in: fewer reads, and fewer lines cut by a piece's end,
// while a piece still fits in the processor's cache.
inline constexpr size_t kFileReadChunk = size_t{256} << 10;

// Reads until `buf` is full, the data ends or a read fails. Ending before
// the first byte gives Eof(), part-way UnexpectedEof(); n counts the bytes
// that arrived either way.
IoResult ReadFull(Reader& r, std::span<char> buf);

}  // namespace zu::base
