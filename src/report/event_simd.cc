// Event lines through simdjson's DOM parser, which validates each whole
// line before its top-level fields are taken as views into its memory.
#include <simdjson.h>

#include <cmath>
#include <optional>

#include "report/event.h"

namespace zu::report {

namespace {

namespace dom = simdjson::dom;

// Lines are parsed where they lie, without a copy: the bytes every caller
// keeps after a line are the room simdjson reads past an input's end.
static_assert(kEventPadding >= simdjson::SIMDJSON_PADDING);

// The room the parser keeps for lines up to this length; after a longer
// line it is made anew, so that one long line does not hold its memory.
constexpr size_t kUsualLine = size_t{64} << 10;

class simdReader final : public EventReader {
 public:
  simdReader() { fresh(); }

  bool Read(std::string_view line, Event& e, std::string_view& reason) override {
    if (grown_) fresh();
    // Field by field: a temporary's copy is stored in words and loaded in
    // wider ones, which the processor cannot forward (a tenth of the time
    // of a busy stream).
    e.Action = {};
    e.Package = {};
    e.Test = {};
    e.Time = {};
    e.Output = {};
    e.Elapsed.reset();
    e.hasOutput = false;
    grown_ = line.size() > kUsualLine;
    dom::element root;
    if (const simdjson::error_code err =
            parser_->parse(reinterpret_cast<const uint8_t*>(line.data()), line.size(), false).get(root)) {
      // nlohmann-json's reader says which fault of such a line counts:
      // simdjson stops at a depth limit of its own, where that reader reads
      // on to the end of the line and counts the levels as an event's limit
      // does, and it finds some faults in a pass of its own before the
      // numbers. Any other line that reader takes is still refused.
      if (!sax_) sax_ = NewSaxEventReader();
      if (sax_->Read(line, e, reason)) {
        if (err == simdjson::DEPTH_ERROR) return true;
        e = Event();
        reason = kNotJson;
      }
      return false;
    }
    dom::object fields;
    if (root.get_object().get(fields)) {
      reason = kNotObject;
      return false;
    }
    bool haveAction = false;
    for (const dom::key_value_pair field : fields) {
      if (const std::string_view fault = take(field.key, field.value, e, haveAction); !fault.empty()) {
        reason = fault;
        return false;
      }
    }
    if (!haveAction) {
      reason = kNoAction;
      return false;
    }
    return true;
  }

 private:
  void fresh() {
    parser_ = std::make_unique<dom::parser>();
    // The depth limit stays when a longer line makes the parser grow.
    const simdjson::error_code err = parser_->allocate(kUsualLine, kEventMaxDepth);
    (void)err;  // out of memory: the first line's parse fails the same way
    grown_ = false;
  }

  // One top-level field; a repeated key replaces the value before it,
  // whatever its kind, and null leaves the field absent. Returns the reason
  // when the value is not of the field's kind.
  static std::string_view take(std::string_view key, dom::element value, Event& e, bool& haveAction) {
    if (key.size() < 4 || key.size() > 7) return {};
    if (IsWord(key, "Action")) {
      haveAction = false;
      return text(value, e.Action, kActionNotString, &haveAction);
    }
    if (IsWord(key, "Output")) {
      e.hasOutput = false;
      return text(value, e.Output, kOutputNotString, &e.hasOutput);
    }
    if (IsWord(key, "Test")) return text(value, e.Test, kTestNotString);
    if (IsWord(key, "Package")) return text(value, e.Package, kPackageNotString);
    if (IsWord(key, "Time")) return text(value, e.Time, kTimeNotString);
    if (IsWord(key, "Elapsed")) {
      e.Elapsed = number(value);
      if (!e.Elapsed) return value.is_null() ? std::string_view() : kElapsedNotNumber;
      if (std::fabs(*e.Elapsed) > kMaxElapsed) return kElapsedTooLarge;
    }
    return {};
  }

  // A string field: its text, or absent for null, or `wrong`.
  static std::string_view text(dom::element value, std::string_view& to, std::string_view wrong,
                               bool* present = nullptr) {
    if (value.get_string().get(to) == simdjson::SUCCESS) {
      if (present != nullptr) *present = true;
      return {};
    }
    to = {};
    return value.is_null() ? std::string_view() : wrong;
  }

  static std::optional<double> number(dom::element v) {
    switch (v.type()) {
      case dom::element_type::INT64: return static_cast<double>(v.get_int64().value_unsafe());
      case dom::element_type::UINT64: return static_cast<double>(v.get_uint64().value_unsafe());
      case dom::element_type::DOUBLE: return v.get_double().value_unsafe();
      default: return std::nullopt;
    }
  }

  std::unique_ptr<dom::parser> parser_;
  std::unique_ptr<EventReader> sax_;
  bool grown_ = false;
};

}  // namespace

std::unique_ptr<EventReader> NewSimdEventReader() { return std::make_unique<simdReader>(); }

}  // namespace zu::report
