// The fields of an event's JSON line, each written with its key and the
// comma before it.
#include "trovel/json_fields.h"

#include "trovel/json_number.h"
#include "trovel/json_string.h"
#include "trovel/put.h"
#include "trovel/rfc3339.h"

namespace zu::trovel {
namespace {

// The key opens the value's quote itself, since a time has nothing to escape; the comma comes
// after the value, so Action can follow the bare brace when there is no clock.
constexpr std::string_view kTimeKey = "\"Time\":\"";
constexpr std::string_view kActionKey = "\"Action\":";
constexpr std::string_view kPackageKey = ",\"Package\":";
constexpr std::string_view kTestKey = ",\"Test\":";
constexpr std::string_view kElapsedKey = ",\"Elapsed\":";
// Callers reserve kKeyRoom for each key, as eventWriter does twice for its heads; a longer key
// would overrun that room.
static_assert(kActionKey.size() <= kKeyRoom && kPackageKey.size() <= kKeyRoom && kTestKey.size() <= kKeyRoom &&
              kElapsedKey.size() <= kKeyRoom && kOutputKey.size() <= kKeyRoom);
static_assert(kElapsedKey.size() + kNumberSize <= kElapsedFieldSize);
// The brace, the key, the longest time ("2006-01-02T15:04:05.999999999-07:00")
// with its quote, and the comma.
static_assert(1 + kTimeKey.size() + kRFC3339Size + 2 <= kLineStartSize);

char* writeTextField(char* p, std::string_view key, std::string_view value) {
  // Returning before the key also omits its comma, so the next field still joins correctly.
  if (value.empty()) return p;
  p = put(p, key);
  return writeJSONString(p, value);
}

}  // namespace

char* writeTimeField(char* p, const base::LocalTime& t) {
  p = put(p, kTimeKey);
  p = writeRFC3339(p, t);
  return put(p, "\",");
}

// Written even when empty: the later fields start with a comma and rely on this one before them.
char* writeActionField(char* p, std::string_view action) {
  p = put(p, kActionKey);
  return writeJSONString(p, action);
}

// `v` must be finite, which writeOther checks first; writeJSONNumber looks for an exponent that
// infinities and NaN lack.
char* writeElapsedField(char* p, double v) {
  p = put(p, kElapsedKey);
  return writeJSONNumber(p, v);
}

char* writePackageField(char* p, std::string_view value) { return writeTextField(p, kPackageKey, value); }

char* writeTestField(char* p, std::string_view value) { return writeTextField(p, kTestKey, value); }

char* writePaddedTestField(char* p, paddedView value) {
  if (value.empty()) return p;
  p = put(p, kTestKey);
  return writePaddedJSONString(p, value);
}

}  // namespace zu::trovel
