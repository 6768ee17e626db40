// Event lines through the JSON library's SAX interface: a handler that
// keeps the six top-level fields and skips everything nested.
#include "report/event.h"

#include <nlohmann/json.hpp>

namespace zu::report {

namespace {

using json = nlohmann::json;

// Which field the value after the current key goes to.
enum class Field { kNone, kAction, kPackage, kTest, kTime, kElapsed, kOutput };

class eventHandler final : public nlohmann::json_sax<json> {
 public:
  explicit eventHandler(Event& e) : e_(e) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& s) override {
    if (depth_ == 1) {
      switch (field_) {
        case Field::kAction:
          e_.Action.swap(s);
          haveAction_ = true;
          break;
        case Field::kPackage: e_.Package.swap(s); break;
        case Field::kTest: e_.Test.swap(s); break;
        case Field::kTime: e_.Time.swap(s); break;
        case Field::kOutput:
          e_.Output.swap(s);
          e_.hasOutput = true;
          break;
        default: break;
      }
      field_ = Field::kNone;
    }
    return true;
  }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    field_ = fieldOf(k);
    // A repeated key replaces the value before it, whatever its kind.
    switch (field_) {
      case Field::kAction: haveAction_ = false; break;
      case Field::kElapsed: e_.Elapsed.reset(); break;
      case Field::kOutput:
        e_.hasOutput = false;
        e_.Output.clear();
        break;
      default: break;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    reason_ = "not valid JSON";
    return false;
  }

  bool topIsObject() const { return topObject_; }
  bool haveAction() const { return haveAction_; }
  const char* reason() const { return reason_; }

 private:
  static Field fieldOf(const std::string& k) {
    if (k == "Action") return Field::kAction;
    if (k == "Package") return Field::kPackage;
    if (k == "Test") return Field::kTest;
    if (k == "Time") return Field::kTime;
    if (k == "Elapsed") return Field::kElapsed;
    if (k == "Output") return Field::kOutput;
    return Field::kNone;
  }
  bool scalar() {
    if (depth_ == 1) field_ = Field::kNone;
    return true;
  }
  bool number(double v) {
    if (depth_ == 1 && field_ == Field::kElapsed) e_.Elapsed = v;
    return scalar();
  }
  bool open(bool object) {
    if (depth_ == 0) topObject_ = object;
    if (depth_ == 1) field_ = Field::kNone;
    depth_++;
    return true;
  }
  bool close() {
    depth_--;
    return true;
  }

  Event& e_;
  int depth_ = 0;
  Field field_ = Field::kNone;
  bool topObject_ = false;
  bool haveAction_ = false;
  const char* reason_ = "";
};

}  // namespace

bool ParseEvent(std::string_view line, Event& e, std::string& reason) {
  e.Action.clear();
  e.Package.clear();
  e.Test.clear();
  e.Time.clear();
  e.Elapsed.reset();
  e.Output.clear();
  e.hasOutput = false;
  eventHandler h(e);
  const bool ok = json::sax_parse(line.begin(), line.end(), &h, json::input_format_t::json, true);
  if (!ok) {
    reason = h.reason()[0] ? h.reason() : "not valid JSON";
    return false;
  }
  if (!h.topIsObject()) {
    reason = "not a JSON object";
    return false;
  }
  if (!h.haveAction()) {
    reason = "no \"Action\" string";
    return false;
  }
  return true;
}

}  // namespace zu::report
