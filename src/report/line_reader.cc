// Cuts a stream's bytes into lines and reads each line as an event, or
// finds why it is not one.
#include "report/line_reader.h"

#include <algorithm>

namespace zu::report {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

LineReader::LineReader(LineSink& sink) : sink_(sink), reader_(NewEventReader()) {}
LineReader::~LineReader() = default;

void LineReader::Feed(std::string_view bytes, const std::string& source) {
  if (source != source_) {
    EndSource();
    source_ = source;
    lineNo_ = 0;
  }
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    std::string_view part = bytes.substr(0, nl);
    if (!overlong_) {
      if (pending_.size() + part.size() > kMaxLine) {
        overlong_ = true;
        head_.assign(pending_, 0, std::min(pending_.size(), kOverlongHead));
        if (head_.size() < kOverlongHead) head_.append(part.substr(0, kOverlongHead - head_.size()));
        pending_.clear();
      } else if (nl != std::string_view::npos && pending_.empty() && bytes.size() - nl >= kEventPadding) {
        // A whole line with the reader's padding after it is read where
        // it lies; the last lines of the bytes go through pending_.
        lineNo_++;
        line(part);
        bytes.remove_prefix(nl + 1);
        continue;
      } else {
        pending_.append(part);
      }
    }
    if (nl == std::string_view::npos) return;
    bytes.remove_prefix(nl + 1);
    lineNo_++;
    if (overlong_) {
      overlong_ = false;
      badLine("line longer than " + std::to_string(kMaxLine) + " bytes", head_);
    } else {
      pendingLine();
    }
    pending_.clear();
  }
}

void LineReader::EndSource() {
  if (overlong_ || !pending_.empty()) {
    lineNo_++;
    if (overlong_) {
      badLine("line longer than " + std::to_string(kMaxLine) + " bytes", head_);
    } else {
      pendingLine();
    }
  }
  overlong_ = false;
  pending_.clear();
}

void LineReader::pendingLine() {
  // The reader's padding, as bytes of known value; the line is cleared next.
  const size_t size = pending_.size();
  pending_.append(kEventPadding, ' ');
  line(std::string_view(pending_).substr(0, size));
}

void LineReader::line(std::string_view l) {
  if (blank(l)) return;
  std::string_view reason;
  if (!reader_->Read(l, ev_, reason)) {
    badLine(reason, l);
    return;
  }
  sink_.OnEvent(ev_);
}

void LineReader::badLine(std::string_view reason, std::string_view text) {
  sink_.OnBadLine(source_, lineNo_, reason, text);
}

}  // namespace zu::report
