#pragma once
// Helpers of the file tests on top of the shared ones (temporary folders, whole-file reads and
// writes, the tool runner): seeded random bytes and the python3 zipfile scripts that make the
// zip fixtures.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::files_test {

using test::Bytes;
using test::readBytes;
using test::writeBytes;

Bytes toBytes(const std::string& text);
// Pseudo-random bytes, the same for the same seed.
Bytes randomBytes(size_t size, uint32_t seed);

// Runs a python3 script with the arguments (quoted for the shell); fails the test on error.
void runPython(const std::string& script, const std::vector<std::string>& args = {});

// The python helpers every zip fixture script starts with: rc4(key: bytes, data: bytes).
extern const char* const kPythonPrelude;

}  // namespace velto::files_test
