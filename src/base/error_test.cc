// Tests of error values: messages, path errors, sentinel identity through
// wrapping, and Result holding a value or an error.
#include "zu/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace zu::base {
namespace {

// A default-built Error means success, so it tests false, yet its accessors can still be called:
// the text is empty and the cause is another empty Error.
TEST(ErrorTest, EmptyErrorIsSuccess) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.message(), "");
  EXPECT_FALSE(ok.IsPathError());
  EXPECT_FALSE(ok.cause());
  EXPECT_FALSE(ok.Is(Eof()));
}

TEST(ErrorTest, PathErrorJoinsOperationPathAndCause) {
  // Path joins its parts as "op path: cause text". The cause stays a plain error, so its own op is
  // empty.
  Error cause = Error::New("No such file or directory");
  Error err = Error::Path("open", "dir/x y", cause);
  EXPECT_TRUE(err);
  EXPECT_EQ(err.message(), "open dir/x y: No such file or directory");
  EXPECT_TRUE(err.IsPathError());
  EXPECT_EQ(err.op(), "open");
  EXPECT_EQ(err.path(), "dir/x y");
  EXPECT_EQ(err.cause(), cause);
  EXPECT_FALSE(cause.IsPathError());
  EXPECT_EQ(cause.op(), "");
}

TEST(ErrorTest, IsFollowsCausesByIdentityNotText) {
  // Two path errors lie between the outside and Eof(), so Is has to go down more than one level,
  // and each level adds its prefix to the message.
  Error wrapped = Error::Path("parse", "f", Error::Path("read", "f", Eof()));
  EXPECT_TRUE(wrapped.Is(Eof()));
  EXPECT_FALSE(wrapped.Is(UnexpectedEof()));
  EXPECT_EQ(wrapped.message(), "parse f: read f: EOF");

  Error lookalike = Error::New("EOF");
  EXPECT_FALSE(lookalike.Is(Eof()));
  EXPECT_FALSE(lookalike == Eof());

  // Copies share the identity of their source, while two New calls with equal text give two
  // different errors.
  Error copy = lookalike;
  EXPECT_TRUE(copy.Is(lookalike));
  EXPECT_TRUE(copy == lookalike);
  EXPECT_FALSE(Error::New("x") == Error::New("x"));
}

TEST(ErrorTest, WrapKeepsItsOwnMessageAndFindsTheCause) {
  // Unlike Path, Wrap leaves the cause's text out: the message ends at "too large" with no ":
  // EOF", though Is still finds Eof() beneath it.
  Error wrapped = Error::Path("parse", "f", Error::Wrap("note segment too large", Eof()));
  EXPECT_EQ(wrapped.message(), "parse f: note segment too large");
  EXPECT_TRUE(wrapped.Is(Eof()));
  Error own = Error::Wrap("f: no build ID to rewrite", UnexpectedEof());
  EXPECT_EQ(own.message(), "f: no build ID to rewrite");
  EXPECT_FALSE(own.IsPathError());
  EXPECT_EQ(own.cause(), UnexpectedEof());
}

TEST(ErrorTest, SentinelTexts) {
  EXPECT_EQ(Eof().message(), "EOF");
  EXPECT_EQ(UnexpectedEof().message(), "unexpected EOF");
  // Separate calls must yield the same identity, because readers test for the end with `err ==
  // Eof()`.
  EXPECT_TRUE(Eof() == Eof());
}

TEST(SystemErrorTextTest, Texts) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
  // The wording for an unknown number differs between C libraries, so only a non-empty text is
  // required.
  EXPECT_FALSE(SystemErrorText(99999).empty());
}

// A value with no default constructor, which a Result can still hold.
struct Named {
  explicit Named(std::string n) : name(std::move(n)) {}
  std::string name;
};

// Both returns convert implicitly to the Result, one from an Error and one from a move-only
// pointer.
Result<std::unique_ptr<Named>> make(bool ok) {
  if (!ok) return Error::Wrap("cannot make", Eof());
  return std::make_unique<Named>("made");
}

TEST(ResultTest, HoldsEitherAValueOrAnError) {
  Result<Named> v = Named("x");
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(bool(v));
  EXPECT_EQ(v.value().name, "x");
  EXPECT_FALSE(ErrorOf(v));

  Result<std::unique_ptr<Named>> made = make(true);
  ASSERT_TRUE(made);
  // A unique_ptr cannot be copied, so value() is called on an rvalue to move the pointer out.
  std::unique_ptr<Named> owned = std::move(made).value();
  EXPECT_EQ(owned->name, "made");

  Result<std::unique_ptr<Named>> failed = make(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(bool(failed));
  EXPECT_EQ(failed.error().message(), "cannot make");
  EXPECT_TRUE(failed.error().Is(Eof()));
  EXPECT_TRUE(ErrorOf(failed) == failed.error());
}

TEST(ResultDeathTest, ReadingWhatItDoesNotHoldStopsTheProgram) {
  const Result<int> failed = Eof();
  const Result<int> succeeded = 7;
  // These expectations are regular expressions, where bare parentheses would form a group; the two
  // dots match the "()" of the real message.
  EXPECT_DEATH((void)failed.value(), "internal error: value.. of a failed Result");
  EXPECT_DEATH((void)succeeded.error(), "internal error: error.. of a successful Result");
  EXPECT_DEATH((void)Result<int>(Error()), "internal error: a failed Result built from an empty Error");
}

}  // namespace
}  // namespace zu::base
