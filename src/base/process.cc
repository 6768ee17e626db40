// The host-independent half of running a child program: making the command
// from the program lookup, copying the child's pipe into the sink, and the
// text of a Windows exit code.
#include "base/process.h"

#include <cstdio>
#include <memory>

#include "base/lookup.h"

namespace base {

Command MakeCommand(std::string name, std::vector<std::string> args) {
  Command cmd;
  Result<std::string> found = LookPath(name);
  cmd.name = std::move(name);
  cmd.args = std::move(args);
  cmd.path = std::move(found.value);
  cmd.lookup_err = std::move(found.err);
  return cmd;
}

Error CopyPipe(Reader& pipe, Writer& sink) {
  auto buf = std::make_unique<char[]>(kCopyChunk);
  Error sink_err;
  for (;;) {
    IoResult got = pipe.Read(std::span<char>(buf.get(), kCopyChunk));
    if (got.n > 0 && !sink_err) {
      std::string_view chunk(buf.get(), got.n);
      IoResult res = sink.Write(chunk);
      if (res.err) {
        sink_err = res.err;
      } else if (res.n != chunk.size()) {
        sink_err = Error::New("short write");
      }
    }
    if (got.err.Is(Eof())) return sink_err;
    if (got.err) return sink_err ? sink_err : got.err;
  }
}

std::string WindowsExitText(uint32_t code) {
  if (code < 65536) return "exit status " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
  return std::string("exit status 0x") + hex;
}

}  // namespace base
