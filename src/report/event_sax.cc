// Event lines through nlohmann-json's SAX interface: a handler that keeps
// the six top-level fields and skips everything nested.
#include <nlohmann/json.hpp>

#include <cmath>

#include "report/event.h"

namespace zu::report {

namespace {

using json = nlohmann::json;

// Which field the value after the current key goes to.
enum class Field { kNone, kAction, kPackage, kTest, kTime, kElapsed, kOutput };

// The strings of the latest event, kept from line to line so that reading a
// stream allocates only while its lines keep growing.
struct fieldText {
  std::string action, package, test, time, output;
};

class eventHandler final : public nlohmann::json_sax<json> {
 public:
  eventHandler(Event& e, fieldText& text) : e_(e), text_(text) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t& written) override {
    // The library reads a whole number beyond 64 bits as a double; such a
    // number is refused, as every reader refuses it, and reading stops.
    if (isWhole(written)) {
      numberFault_ = kBigWhole;
      return false;
    }
    return number(v);
  }
  bool string(string_t& s) override {
    if (depth_ != 1) return true;
    switch (field_) {
      case Field::kAction:
        text_.action.swap(s);
        e_.Action = text_.action;
        haveAction_ = true;
        break;
      case Field::kPackage:
        text_.package.swap(s);
        e_.Package = text_.package;
        break;
      case Field::kTest:
        text_.test.swap(s);
        e_.Test = text_.test;
        break;
      case Field::kTime:
        text_.time.swap(s);
        e_.Time = text_.time;
        break;
      case Field::kOutput:
        text_.output.swap(s);
        e_.Output = text_.output;
        e_.hasOutput = true;
        break;
      case Field::kElapsed: fault(kElapsedNotNumber); break;
      case Field::kNone: break;
    }
    field_ = Field::kNone;
    return true;
  }
  bool binary(binary_t&) override { return value(); }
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
        e_.Output = {};
        break;
      case Field::kPackage: e_.Package = {}; break;
      case Field::kTest: e_.Test = {}; break;
      case Field::kTime: e_.Time = {}; break;
      case Field::kNone: break;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& ex) override {
    // A number the library read but cannot hold as a double.
    if (ex.id == 406) numberFault_ = isWhole(token) ? kBigWhole : kBigNumber;
    return false;
  }

  bool topIsObject() const { return topObject_; }
  bool haveAction() const { return haveAction_; }
  bool tooDeep() const { return tooDeep_; }
  // Why reading stopped at a number, if it did.
  std::string_view numberFault() const { return numberFault_; }
  // The first field whose value is not of its kind, if one is not.
  std::string_view fieldFault() const { return fieldFault_; }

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
  static bool isWhole(const std::string& written) { return written.find_first_of(".eE") == std::string::npos; }
  // The reason of the first field of the wrong kind.
  void fault(std::string_view reason) {
    if (fieldFault_.empty()) fieldFault_ = reason;
  }
  // A value of the wrong kind for every field, or for the one of the key
  // before it.
  void wrongKind() {
    switch (field_) {
      case Field::kAction: fault(kActionNotString); break;
      case Field::kPackage: fault(kPackageNotString); break;
      case Field::kTest: fault(kTestNotString); break;
      case Field::kTime: fault(kTimeNotString); break;
      case Field::kOutput: fault(kOutputNotString); break;
      case Field::kElapsed: fault(kElapsedNotNumber); break;
      case Field::kNone: break;
    }
  }
  // null: the field stays absent.
  bool scalar() {
    if (depth_ == 1) field_ = Field::kNone;
    return true;
  }
  bool value() {
    if (depth_ == 1) wrongKind();
    return scalar();
  }
  bool number(double v) {
    if (depth_ == 1 && field_ == Field::kElapsed) {
      if (std::fabs(v) > kMaxElapsed) {
        fault(kElapsedTooLarge);
      } else {
        e_.Elapsed = v;
      }
    } else if (depth_ == 1) {
      wrongKind();
    }
    return scalar();
  }
  // Past the depth limit the line is still read to its end, so that a line
  // that is also invalid JSON is refused as that.
  bool open(bool object) {
    if (depth_ == 0) topObject_ = object;
    if (depth_ == 1) {
      wrongKind();
      field_ = Field::kNone;
    }
    depth_++;
    if (depth_ > kEventMaxDepth) tooDeep_ = true;
    return true;
  }
  bool close() {
    depth_--;
    return true;
  }

  Event& e_;
  fieldText& text_;
  size_t depth_ = 0;
  Field field_ = Field::kNone;
  bool topObject_ = false;
  bool haveAction_ = false;
  bool tooDeep_ = false;
  std::string_view numberFault_;
  std::string_view fieldFault_;
};

class saxReader final : public EventReader {
 public:
  bool Read(std::string_view line, Event& e, std::string_view& reason) override {
    e = Event();
    eventHandler h(e, text_);
    // The library takes a NUL byte for the end of the input, and a NUL is
    // refused inside a string: in a line it reads, one is trailing garbage.
    const bool parsed = json::sax_parse(line.begin(), line.end(), &h, json::input_format_t::json, true);
    if (!h.numberFault().empty()) {
      reason = h.numberFault();
      return false;
    }
    if (!parsed || line.find('\0') != std::string_view::npos) {
      reason = kNotJson;
      return false;
    }
    if (h.tooDeep()) {
      reason = kTooDeep;
      return false;
    }
    if (!h.topIsObject()) {
      reason = kNotObject;
      return false;
    }
    if (!h.fieldFault().empty()) {
      reason = h.fieldFault();
      return false;
    }
    if (!h.haveAction()) {
      reason = kNoAction;
      return false;
    }
    return true;
  }

 private:
  fieldText text_;
};

}  // namespace

std::unique_ptr<EventReader> NewSaxEventReader() { return std::make_unique<saxReader>(); }

}  // namespace zu::report
