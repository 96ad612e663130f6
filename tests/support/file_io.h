#pragma once
// Whole-file reads and writes for the tests, as text or bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::test {

using Bytes = std::vector<uint8_t>;

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
Bytes readBytes(const std::string& path);
// Replaces the file with bytes, making its folders; a test failure when it cannot.
void writeFile(const std::string& path, std::string_view bytes);
void writeBytes(const std::string& path, const Bytes& bytes);
bool fileExists(const std::string& path);

}  // namespace velto::test
