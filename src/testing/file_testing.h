// The fixture of the file tests on every host: a scratch directory, files
// made in it, whole-file reads, and opens that must succeed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/file.h"
#include "testing/support.h"

namespace zu::testing {

class FileTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const std::string& content) { return tmp_.Write(name, content); }
  // By path rather than by name: on Windows the name may not be narrow text.
  static std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::unique_ptr<base::File> MustOpen(const std::string& path, bool rw = false) {
    auto f = rw ? base::File::OpenReadWrite(path) : base::File::Open(path);
    EXPECT_TRUE(f.ok()) << f.error().message();
    return f ? std::move(f).value() : nullptr;
  }

  TempDir tmp_{"zu-file"};
  std::filesystem::path dir_{tmp_.dir()};
};

}  // namespace zu::testing
