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
// Names in path's folder that a transfer to path ("<name>#temp...") or a whole-file write of it
// ("<name>.tmp-...") leaves while it runs; a long name's temporaries start with a part of it.
std::vector<std::string> temporariesBeside(const std::string& path);
// Every such name in folder, whatever file it is for.
std::vector<std::string> temporariesIn(const std::string& folder);

}  // namespace velto::test
