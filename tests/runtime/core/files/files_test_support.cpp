/*
 * Makes the inputs of the file tests: byte vectors, and files that python3 scripts write.
 * runPython puts the shared prelude before the caller's script, runs both as one file and fails
 * the test with the script's output.
 */
#include "tests/runtime/core/files/files_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>

namespace velto::files_test {

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes randomBytes(size_t size, uint32_t seed) {
    // The C++ standard fixes this generator's sequence, so a seed gives the same bytes with any
    // standard library.
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

void runPython(const std::string& script, const std::vector<std::string>& args) {
    test::TempDir dir("files-script");
    const std::string path = dir.write("fixture.py", std::string(kPythonPrelude) + script);
    // Debian's interpreter when there is one: a version manager's shim in PATH costs half a
    // second per call.
    std::string command = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3 " : "python3 ";
    command += test::shellQuote(path);
    // args[0] arrives as sys.argv[1]; an empty argument, such as makePackage's missing key, must
    // keep its place.
    for (const auto& arg : args) command += " " + test::shellQuote(arg);
    int code = -1;
    const std::string output = test::runTool(command + " 2>&1", &code);
    // ASSERT_EQ returns from this function only, so the caller runs on after a failure.
    ASSERT_EQ(code, 0) << "python3 failed:\n" << output;
}

// info's fixed date keeps the clock out of the fixtures' bytes.
const char* const kPythonPrelude = R"PY(
import os, struct, sys, zipfile, zlib, warnings
warnings.simplefilter("ignore")  # zipfile warns about duplicate names; we make them on purpose

def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(data)
    i = j = 0
    for n in range(len(out)):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out[n] ^= s[(s[i] + s[j]) & 0xFF]
    return bytes(out)

def info(name, method, date=(2021, 3, 4, 5, 6, 8)):
    z = zipfile.ZipInfo(name, date_time=date)
    z.compress_type = method
    return z
)PY";

}  // namespace velto::files_test
