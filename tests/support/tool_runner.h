#pragma once
// Runs the system's own tools (md5sum, base64, iconv) on files the tests write, so that our
// digests and conversions are checked against independent implementations.
#include <string>
#include <string_view>

namespace velto::test {

// A fresh folder under VELTO_TEST_TMP (or the system's temporary folder), removed at the end.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view name);
    ~ScratchDir();
    const std::string& path() const { return path_; }
    // Writes bytes to path()/name and returns the full path.
    std::string write(std::string_view name, std::string_view bytes) const;

private:
    std::string path_;
};

// Quotes text for /bin/sh.
std::string shellQuote(std::string_view text);

// Runs command through /bin/sh and returns its standard output; exitCode gets its status.
std::string runTool(const std::string& command, int* exitCode = nullptr);

std::string readFile(const std::string& path);

}  // namespace velto::test
