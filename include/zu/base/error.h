// Error values: an error is a message, optionally wrapping a cause. Failures
// travel back to the caller as values; nothing in the project throws.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "zu/base/export.h"

namespace zu::base {

// An Error is either empty (success) or holds a message. Copies share the
// same underlying value, so a sentinel such as Eof() can be recognised by
// identity with Is(), however far up it has travelled as a cause.
class [[nodiscard]] ZU_API Error {
 public:
  Error() = default;

  // A plain error with the given message.
  static Error New(std::string message);

  // An error with a message of its own that wraps `cause`: Is() finds the
  // cause, whose message is not repeated in this one.
  static Error Wrap(std::string message, Error cause);

  // A path error: "op path: cause".
  static Error Path(std::string op, std::string path, Error cause);

  explicit operator bool() const { return rep_ != nullptr; }

  // The full message ("" for success).
  const std::string& message() const;

  // For a path error: the operation, the path and the wrapped cause; for a
  // wrapping error the cause alone. For other errors the strings are empty
  // and the cause is success.
  const std::string& op() const;
  const std::string& path() const;
  Error cause() const;
  bool IsPathError() const;

  // True when this error, or one of the causes it wraps, is `target` itself
  // (identity, not message equality).
  bool Is(const Error& target) const;

  // Identity: the same error value.
  bool operator==(const Error& other) const { return rep_ == other.rep_; }

 private:
  struct Rep;
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// The system's text for a C library error number, as strerror gives it
// (error_posix.cc, error_win.cc).
ZU_API std::string SystemErrorText(int errnum);

// The end of the data, before any byte of the requested read: "EOF".
ZU_API const Error& Eof();

// The end of the data part-way through an exact read: "unexpected EOF".
ZU_API const Error& UnexpectedEof();

// Stops the program when a Result is read for what it does not hold: asking
// a failure for its value, or a success for its error, is a bug in the caller.
[[noreturn]] ZU_API void ResultMisuse(const char* what);

// Either a value or an error, never both. A failure is built from its error
// alone (`return err;`), a success from its value (`return value;`); test
// which with ok() (or the bool conversion) before reading value() or error().
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T v) : rep_(std::in_place_index<0>, std::move(v)) {}     // NOLINT: implicit by design
  Result(Error e) : rep_(std::in_place_index<1>, std::move(e)) {  // NOLINT: implicit by design
    if (!std::get<1>(rep_)) ResultMisuse("a failed Result built from an empty Error");
  }

  bool ok() const { return rep_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) ResultMisuse("value() of a failed Result");
    return std::get<0>(rep_);
  }
  const T& value() const& {
    if (!ok()) ResultMisuse("value() of a failed Result");
    return std::get<0>(rep_);
  }
  T&& value() && {
    if (!ok()) ResultMisuse("value() of a failed Result");
    return std::get<0>(std::move(rep_));
  }

  const Error& error() const {
    if (ok()) ResultMisuse("error() of a successful Result");
    return std::get<1>(rep_);
  }

 private:
  std::variant<T, Error> rep_;
};

// The error a Result carries, or success: for code that treats either
// outcome alike, such as classifying it or comparing two of them.
template <typename T>
Error ErrorOf(const Result<T>& r) {
  return r ? Error() : r.error();
}

}  // namespace zu::base
