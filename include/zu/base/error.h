// Error values: an error is a message, optionally wrapping a cause. Failures
// travel back to the caller as values; nothing in the project throws.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// A value or an error. A failure is built from its error alone
// (`return err;`), a success from its value (`return value;`).
template <typename T>
struct [[nodiscard]] Result {
  Result() = default;
  Result(T v) : value(std::move(v)) {}    // NOLINT: implicit by design
  Result(Error e) : err(std::move(e)) {}  // NOLINT: implicit by design
  Result(T v, Error e) : value(std::move(v)), err(std::move(e)) {}

  T value{};
  Error err;
};

}  // namespace zu::base
