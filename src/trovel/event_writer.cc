// The event writer: a line is its start (brace and Time), the cached head
// of its action, its own fields, and the end; output lines copy the cached
// fields of their test and escape only the output itself.
#include "trovel/event_writer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "trovel/json_fields.h"
#include "trovel/json_number.h"
#include "trovel/json_string.h"
#include "trovel/room.h"

namespace zu::trovel {
namespace {

// Event lines gathered before they are written: however many events one
// chunk makes, memory stays bounded. A longer line grows the buffer to its
// size.
constexpr size_t kGatherSize = 64 * 1024;

// The line feed that ends most outputs is escaped with the end of the line:
// the two bytes of its escape, the quote, the brace and the line feed.
constexpr std::string_view kLineFeedEnd = "\\n\"}\n";

}  // namespace

eventWriter::eventWriter(base::Writer& w, std::string_view pkg, base::WallClock clock, timeStamper::zoneFunc zone)
    : clock_(clock), stamper_(zone), lines_(w, kGatherSize) {
  for (size_t a = 0; a < kActions; a++) {
    const std::string_view name = kActionNames[a];
    char* const head = heads_[a].reserve(2 * kKeyRoom + jsonStringRoom(name.size()) + jsonStringRoom(pkg.size()));
    char* const p = writePackageField(writeActionField(head, name), pkg);
    heads_[a].setLength(static_cast<size_t>(p - head));
  }
}

void eventWriter::writeOther(const eventRecord& e) {
  if (e.elapsed && !std::isfinite(*e.elapsed)) [[unlikely]] {
    lines_.append("trovel internal error: " + unsupportedValue(*e.elapsed).message() + "\n");
    return;
  }
  const fieldText& head = heads_[static_cast<size_t>(e.act)];
  const fieldText* const test = e.test != nullptr ? &e.test->field() : nullptr;
  char* const line = lines_.reserve(lineRoom(head.size() + (test != nullptr ? test->size() : 0)));
  char* p = writeLineStart(line);
  p = head.copyTo(p);
  if (test != nullptr) p = test->copyTo(p);
  if (e.elapsed) p = writeElapsedField(p, *e.elapsed);
  p[0] = '}';
  p[1] = '\n';
  lines_.commit(static_cast<size_t>(p + 2 - line));
}

// The fields of an output line stay the same while its test does: they are
// put together when the test changes.
void eventWriter::setOutputTest(const testName* test) {
  const fieldText& head = heads_[static_cast<size_t>(action::output)];
  const size_t testSize = test != nullptr ? test->field().size() : 0;
  char* const fields = outputFields_.reserve(head.size() + testSize + kOutputKey.size());
  char* p = head.copyTo(fields);
  if (test != nullptr) p = test->field().copyTo(p);
  std::memcpy(p, kOutputKey.data(), kOutputKey.size());
  outputFields_.setLength(static_cast<size_t>(p + kOutputKey.size() - fields));
  outputTest_ = test != nullptr ? test->version() : 0;
}

void eventWriter::writeOutput(const testName* test, paddedView out) {
  if (outputTest_ != (test != nullptr ? test->version() : 0)) [[unlikely]] {
    setOutputTest(test);
  }
  char* const line = lines_.reserve(lineRoom(outputFields_.size() + jsonStringSize(out.size())));
  char* p = writeLineStart(line);
  p = outputFields_.copyTo(p);
  if (!out.empty() && out.back() == '\n') {
    // The string without its line feed, whose closing quote the escape of
    // the line feed and the end of the line then overwrite: at most
    // jsonStringSize(out.size()) + 2 bytes in all.
    p = writePaddedJSONString(p, out.substr(0, out.size() - 1));
    std::memcpy(p - 1, kLineFeedEnd.data(), kLineFeedEnd.size());
    p += kLineFeedEnd.size() - 1;
  } else {
    p = writePaddedJSONString(p, out);
    p[0] = '}';
    p[1] = '\n';
    p += 2;
  }
  lines_.commit(static_cast<size_t>(p - line));
}

}  // namespace zu::trovel
