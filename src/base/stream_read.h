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

// Reads until `buf` is full, the data ends or a read fails. Ending before
// the first byte gives Eof(), part-way UnexpectedEof(); n counts the bytes
// that arrived either way.
IoResult ReadFull(Reader& r, std::span<char> buf);

}  // namespace zu::base
