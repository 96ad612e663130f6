/*
 * Reads and writes whole files in binary mode, so no line ending is changed, and finds the
 * temporary files that writers leave in a folder. Reads report no errors, while a failed write is
 * recorded as a test failure and the test goes on.
 */
#include "tests/support/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velto::test {

namespace fs = std::filesystem;

// A missing file and an empty one both give an empty string; fileExists() tells them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has no parent to make. An error here is not reported on its own, because
    // the open below then fails and good() catches it.
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.good()) ADD_FAILURE() << "cannot write " << path;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

namespace {

bool isTemporaryName(const std::string& name) {
    return name.find("#temp") != std::string::npos || name.find(".tmp-") != std::string::npos;
}

}  // namespace

// A folder that cannot be opened gives an empty list, the same as one without temporaries.
std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (isTemporaryName(name)) out.push_back(name);
    }
    return out;
}

std::vector<std::string> temporariesBeside(const std::string& path) {
    const fs::path p(path);
    // The temporary keeps at least the first 230 bytes of the name.
    const std::string stem = p.filename().string().substr(0, 230);
    std::vector<std::string> out;
    // Only the start of each name is compared: "a.txt" finds "a.txt#temp1" and "a.txt.tmp-1", and
    // a 250-byte name is looked up by its first 230 bytes.
    for (const std::string& name : temporariesIn(p.parent_path().string()))
        if (name.rfind(stem, 0) == 0) out.push_back(name);
    return out;
}

}  // namespace velto::test
