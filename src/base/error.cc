// Error values and the two end-of-data sentinels shared by every reader.
#include "zu/base/error.h"

#include <cstdio>
#include <cstdlib>

namespace zu::base {

// A cause holds a Rep of its own, so wrapped errors form a chain; an empty error has none.
struct Error::Rep {
  std::string message;
  std::string op;
  std::string path;
  Error cause;
  bool pathError = false;
};

Error Error::New(std::string message) {
  auto rep = std::make_shared<Rep>();
  rep->message = std::move(message);
  return Error(std::move(rep));
}

// The message is kept as given: the cause's text is reachable through cause() but not appended,
// unlike in Path.
Error Error::Wrap(std::string message, Error cause) {
  auto rep = std::make_shared<Rep>();
  rep->message = std::move(message);
  rep->cause = std::move(cause);
  return Error(std::move(rep));
}

Error Error::Path(std::string op, std::string path, Error cause) {
  auto rep = std::make_shared<Rep>();
  // Built before the moves below, which may empty its parts: "write", "standard output" and the
  // cause "short write" give "write standard output: short write".
  rep->message = op + " " + path + ": " + cause.message();
  rep->op = std::move(op);
  rep->path = std::move(path);
  rep->cause = std::move(cause);
  rep->pathError = true;
  return Error(std::move(rep));
}

namespace {
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}
}  // namespace

const std::string& Error::message() const { return rep_ ? rep_->message : emptyText(); }
const std::string& Error::op() const { return rep_ ? rep_->op : emptyText(); }
const std::string& Error::path() const { return rep_ ? rep_->path : emptyText(); }
Error Error::cause() const { return rep_ ? rep_->cause : Error(); }
bool Error::IsPathError() const { return rep_ && rep_->pathError; }

// Compares identity, not text, along the cause chain: a fresh New("EOF") is not Eof(). An empty
// error matches nothing, not even another empty one.
bool Error::Is(const Error& target) const {
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.rep_.get()) {
    if (r == target.rep_.get()) return true;
  }
  return false;
}

// Made once, on first use, so that its copies share the one Rep that Is looks for.
const Error& Eof() {
  static const Error eof = Error::New("EOF");
  return eof;
}

const Error& UnexpectedEof() {
  static const Error unexpected = Error::New("unexpected EOF");
  return unexpected;
}

void ResultMisuse(const char* what) {
  std::fprintf(stderr, "zu: internal error: %s\n", what);
  std::abort();
}

}  // namespace zu::base
