// Exact reads over any sequential reader, whatever pieces it delivers
// them in.
#include "base/stream_read.h"

namespace zu::base {

IoResult ReadFull(Reader& r, std::span<char> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    IoResult res = r.Read(buf.subspan(got));
    got += res.n;
    if (res.err) {
      if (got >= buf.size()) break;  // a full buffer wins over a late error
      if (res.err.Is(Eof())) return {got, got == 0 ? Eof() : UnexpectedEof()};
      return {got, res.err};
    }
  }
  return {got, Error()};
}

}  // namespace zu::base
