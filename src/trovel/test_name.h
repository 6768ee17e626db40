// A test's name as the line classifier keeps it, with the JSON text of its
// Test field made once, when an event first needs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "trovel/field_text.h"
#include "trovel/json_fields.h"
#include "trovel/room.h"

namespace zu::trovel {

// Events name the same few tests over and over: a name keeps its encoded
// Test field beside it, and a copy of a name copies the field too.
//
// Each name a testName takes gets a number of its own, the version, which
// its copies share: two versions are equal only for the same name, so a
// writer that keeps what it made of a name tells by the version alone
// whether that still holds. The empty name is version 0.
class testName {
 public:
  std::string_view view() const { return name_.view(); }
  bool empty() const { return name_.size() == 0; }
  uint64_t version() const { return version_; }

  void assign(std::string_view name) {
    if (name == name_.view()) return;
    name_.assign(name);
    encoded_ = false;
    version_ = name.empty() ? 0 : nextVersion.fetch_add(1, std::memory_order_relaxed);
  }
  void assign(const testName& other) {
    if (other.version_ == version_) return;
    name_.assign(other.view());
    encoded_ = other.encoded_;
    if (encoded_) field_.assign(other.field_.view());
    version_ = other.version_;
  }

  // The Test field with the comma before it (nothing for an empty name).
  const fieldText& field() const {
    if (!encoded_) encode();
    return field_;
  }

 private:
  void encode() const {
    char* const p = field_.reserve(kKeyRoom + jsonStringRoom(name_.size()));
    field_.setLength(static_cast<size_t>(writePaddedTestField(p, name_.padded()) - p));
    encoded_ = true;
  }

  // Shared by the names of all converters, whatever their thread.
  static inline std::atomic<uint64_t> nextVersion{1};

  fieldText name_;
  mutable fieldText field_;
  mutable bool encoded_ = false;
  uint64_t version_ = 0;
};

}  // namespace zu::trovel
