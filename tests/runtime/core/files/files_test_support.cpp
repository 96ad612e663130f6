#include "tests/runtime/core/files/files_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace velto::files_test {
namespace {

// The folders made by this process; removed at its end when every test passed (and kept for a
// look when one failed).
std::vector<std::string>& madeDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

class CleanUp : public ::testing::Environment {
public:
    void TearDown() override {
        if (!::testing::UnitTest::GetInstance()->Passed()) return;
        std::error_code ignored;
        for (const auto& dir : madeDirs()) std::filesystem::remove_all(dir, ignored);
    }
};

[[maybe_unused]] auto* const kCleanUp = ::testing::AddGlobalTestEnvironment(new CleanUp);

}  // namespace

std::string makeTempDir() {
    const char* root = getenv("VELTO_TEST_TMP");
    std::string base = root && *root ? root : "/tmp";
    std::filesystem::create_directories(base);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "files";
    for (char& c : name)
        if (c == '/') c = '_';
    std::string pattern = base + "/" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return base;
    }
    madeDirs().push_back(buffer.data());
    return buffer.data();
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void writeText(const std::string& path, const std::string& text) { writeBytes(path, toBytes(text)); }

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

bool run(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    int status = pclose(pipe);
    if (output) *output = text;
    return status == 0;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void runPython(const std::string& script, const std::vector<std::string>& args) {
    char path[] = "/tmp/velto-files-script-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = std::string(kPythonPrelude) + script;
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    // Debian's interpreter when there is one: a version manager's shim in PATH costs half a
    // second per call.
    std::string command = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3 " : "python3 ";
    command += path;
    for (const auto& arg : args) command += " " + shellQuote(arg);
    std::string output;
    bool ok = run(command, &output);
    unlink(path);
    ASSERT_TRUE(ok) << "python3 failed:\n" << output;
}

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
