// The host-independent half of running a child program: making the command
// from the program lookup, copying the child's pipe into the sink, and the
// text of a Windows exit code.
#include "base/process.h"

#include <cstdio>
#include <memory>

#include "base/lookup.h"

namespace zu::base {

Command MakeCommand(std::string name, std::vector<std::string> args) {
  Command cmd;
  Result<std::string> found = LookPath(name);
  cmd.name = std::move(name);
  cmd.args = std::move(args);
  if (found)
    cmd.path = std::move(found).value();
  else
    cmd.lookupErr = found.error();
  return cmd;
}

Error CopyPipe(Reader& pipe, Writer& sink) {
  auto buf = std::make_unique<char[]>(kReadChunk);
  Error sinkErr;
  for (;;) {
    IoResult got = pipe.Read(std::span<char>(buf.get(), kReadChunk));
    if (got.n > 0 && !sinkErr) {
      std::string_view chunk(buf.get(), got.n);
      IoResult res = sink.Write(chunk);
      if (res.err) {
        sinkErr = res.err;
      } else if (res.n != chunk.size()) {
        sinkErr = Error::New("short write");
      }
    }
    if (got.err.Is(Eof())) return sinkErr;
    if (got.err) return sinkErr ? sinkErr : got.err;
  }
}

std::string WindowsExitText(uint32_t code) {
  if (code < 65536) return "exit status " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
  return std::string("exit status 0x") + hex;
}

}  // namespace zu::base
