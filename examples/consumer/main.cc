// Uses the zu libraries as an embedding program would: converts a test
// transcript into events collected by its own sink, then reads a file's build
// ID and rewrites its content part in place.
//   zu_consumer TRANSCRIPT FILE
#include <zu/base/io.h>
#include <zu/kestrel/kestrel.h>
#include <zu/trovel/converter.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace {

// A sink of our own: the converter writes whole JSON lines into it (several
// at a time), and it counts the final results of tests.
class eventCounter final : public zu::base::Writer {
 public:
  zu::base::IoResult Write(std::string_view bytes) override {
    text_.append(bytes);
    return {bytes.size(), zu::base::Error()};
  }

  // Events whose Action is `action`.
  int count(std::string_view action) const {
    const std::string needle = "\"Action\":\"" + std::string(action) + "\"";
    int n = 0;
    for (size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) n++;
    return n;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

bool readWhole(const std::string& name, std::string& out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zu_consumer TRANSCRIPT FILE\n");
    return 2;
  }

  // 1. The converter: feed it bytes in pieces of any size, then Close it.
  std::string transcript;
  if (!readWhole(argv[1], transcript)) {
    std::fprintf(stderr, "zu_consumer: cannot read %s\n", argv[1]);
    return 1;
  }
  eventCounter events;
  std::unique_ptr<zu::trovel::Converter> c = zu::trovel::NewConverter(events, "example", zu::trovel::Mode{});
  for (size_t at = 0; at < transcript.size(); at += 100) {
    // The converter accepts every byte; its Write never fails.
    (void)c->Write(std::string_view(transcript).substr(at, 100));
  }
  c->Close();  // writes the final event; it never fails
  std::printf("events: %d pass, %d fail, %d skip\n", events.count("pass"), events.count("fail"), events.count("skip"));

  // 2. The build-ID library: read the ID, then rewrite its content part.
  const std::string file = argv[2];
  zu::base::Result<std::string> id = zu::kestrel::ReadBuildId(file);
  if (!id) {
    std::fprintf(stderr, "zu_consumer: %s\n", id.error().message().c_str());
    return 1;
  }
  std::printf("build ID: %s\n", id.value().c_str());
  zu::base::Result<std::string> newID = zu::kestrel::RewriteBuildId(file);
  if (!newID) {
    // The kind tells a program what the message tells a person.
    const bool broken = zu::kestrel::KindOf(newID.error()) == zu::kestrel::ErrorKind::kMalformed;
    std::fprintf(stderr, "zu_consumer: %s%s\n", broken ? "broken file: " : "", newID.error().message().c_str());
    return 1;
  }
  zu::base::Result<std::string> again = zu::kestrel::ReadBuildId(file);
  if (!again || again.value() != newID.value()) {
    std::fprintf(stderr, "zu_consumer: %s does not read back as %s\n", file.c_str(), newID.value().c_str());
    return 1;
  }
  std::printf("new build ID: %s\n", newID.value().c_str());
  return 0;
}
