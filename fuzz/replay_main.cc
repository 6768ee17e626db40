// A main for replaying corpora without libFuzzer: every file of the
// directories given goes once through the target's LLVMFuzzerTestOneInput.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int a = 1; a < argc; a++) {
    for (const auto& e : std::filesystem::directory_iterator(argv[a])) {
      std::ifstream f(e.path(), std::ios::binary);
      const std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      (void)LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());  // always 0
    }
  }
  return 0;
}
