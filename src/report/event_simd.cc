// Event lines through simdjson's DOM parser, which validates each whole
// line before its top-level fields are taken as views into its memory.
#include <simdjson.h>

#include "report/event.h"

namespace zu::report {

namespace {

namespace dom = simdjson::dom;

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
    const simdjson::error_code err =
        parser_->parse(reinterpret_cast<const uint8_t*>(line.data()), line.size(), false).get(root);
    if (err == simdjson::DEPTH_ERROR) {
      // Whether the rest of the line is valid JSON decides the reason:
      // simdjson stops at the limit, nlohmann-json's reader reads on.
      if (!sax_) sax_ = NewSaxEventReader();
      return sax_->Read(line, e, reason);
    }
    if (err) {
      reason = kNotJson;
      return false;
    }
    dom::object fields;
    if (root.get_object().get(fields)) {
      reason = kNotObject;
      return false;
    }
    bool haveAction = false;
    for (const dom::key_value_pair field : fields) {
      take(field.key, field.value, e, haveAction);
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
  // whatever its kind.
  static void take(std::string_view key, dom::element value, Event& e, bool& haveAction) {
    if (key.size() < 4 || key.size() > 7) return;
    std::string_view s;
    const bool isString = value.get_string().get(s) == simdjson::SUCCESS;
    if (IsWord(key, "Action")) {
      haveAction = isString;
      e.Action = isString ? s : std::string_view();
    } else if (IsWord(key, "Output")) {
      e.hasOutput = isString;
      e.Output = isString ? s : std::string_view();
    } else if (IsWord(key, "Test")) {
      e.Test = isString ? s : std::string_view();
    } else if (IsWord(key, "Package")) {
      e.Package = isString ? s : std::string_view();
    } else if (IsWord(key, "Time")) {
      e.Time = isString ? s : std::string_view();
    } else if (IsWord(key, "Elapsed")) {
      e.Elapsed = number(value);
    }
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
