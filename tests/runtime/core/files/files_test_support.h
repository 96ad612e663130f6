#pragma once
// Helpers of the file tests: a fresh folder per test under VELTO_TEST_TMP, whole-file reads and
// writes, and running the real tools (python3's zipfile, Info-ZIP zip, iconv) that make the
// fixtures.
#include <cstdint>
#include <string>
#include <vector>

namespace velto::files_test {

using Bytes = std::vector<uint8_t>;

// A new empty folder named after the running test.
std::string makeTempDir();
Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
Bytes toBytes(const std::string& text);
// Pseudo-random bytes, the same for the same seed.
Bytes randomBytes(size_t size, uint32_t seed);

// Runs a shell command; true when it exits with 0. Output (stdout and stderr) goes to *output.
bool run(const std::string& command, std::string* output = nullptr);
// Runs a python3 script with the arguments (quoted for the shell); fails the test on error.
void runPython(const std::string& script, const std::vector<std::string>& args = {});
std::string shellQuote(const std::string& text);

// The python helpers every zip fixture script starts with: rc4(key: bytes, data: bytes).
extern const char* const kPythonPrelude;

}  // namespace velto::files_test
