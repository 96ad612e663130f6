#pragma once
// MD5 of a text as Python's hashlib computes it: the check of the SDK's signs does not lean on
// the SDK's own hashing. The text goes through a file, so no shell quoting touches it.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace velto::test {

// Lower-case hexadecimal MD5 of the text's UTF-8 bytes; "" when python3 cannot be run.
inline std::string pythonMd5(const std::string& text) {
    TempDir dir;
    const std::string file = dir.path() + "/text";
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    const std::string command =
        "python3 -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],\"rb\").read()).hexdigest())' '" + file +
        "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    char buffer[128] = {};
    std::string out;
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace velto::test
