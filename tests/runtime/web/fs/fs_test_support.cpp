/*
 * Makes zip archives by running Python or Info-ZIP through the shell, and records folder trees so
 * that two states can be compared. Each archive maker captures the tool's exit code and merged
 * output and asserts on the code. A failed ASSERT_EQ returns only from the maker, so the calling
 * test goes on unless it checks for the failure itself. For the tree check, one snapshot is taken
 * before the action and one after, and treeDiff turns the pair into text that is empty when they
 * match.
 */
#include "tests/runtime/web/fs/fs_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/file_io.h"
#include "tests/support/tool_runner.h"

namespace velto::fs_test {

namespace {

// Two lower-case digits per byte, high half first: "../x" becomes "2e2e2f78". The unsigned loop
// variable keeps bytes above 0x7f from giving a negative index.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The product wraps modulo 2^64, and each step feeds the next, so the order of the bytes counts as
// well as their values.
uint64_t fnv(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

void pythonZip(const std::string& out, const Entries& entries) {
    // Names go as hex arguments (any bytes), contents through files beside the archive.
    std::string args;
    std::vector<std::string> parts;
    for (size_t i = 0; i < entries.size(); ++i) {
        parts.push_back(out + ".part" + std::to_string(i));
        test::writeFile(parts.back(), entries[i].second);
        // Arguments alternate name, part file; the script walks them in steps of two, so the
        // pairing must hold.
        args += " " + test::shellQuote(hex(entries[i].first)) + " " + test::shellQuote(parts.back());
    }
    // Warnings are silenced because zipfile warns about a repeated name, which a test may want.
    // The fixed date_time keeps entry dates independent of the clock.
    const std::string script = R"PY(
import sys, zipfile, warnings
warnings.simplefilter("ignore")
a = sys.argv[2:]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(0, len(a), 2):
        info = zipfile.ZipInfo(bytes.fromhex(a[i]).decode("utf-8", "surrogateescape"), date_time=(2020, 5, 17, 10, 20, 30))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, open(a[i + 1], "rb").read())
)PY";
    const std::string scriptPath = out + ".py";
    test::writeFile(scriptPath, script);
    // The system's python starts in a fraction of the time a version manager's shim takes.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    int code = -1;
    const std::string output =
        test::runTool(python + " " + test::shellQuote(scriptPath) + " " + test::shellQuote(out) + args + " 2>&1", &code);
    ::unlink(scriptPath.c_str());
    // Removal comes before the assertion, which would return early and leave the part files
    // behind.
    for (const std::string& part : parts) ::unlink(part.c_str());
    ASSERT_EQ(code, 0) << output;
}

void subpackArchive(const std::string& out, const std::string& root, const std::string& kind,
                    const std::string& script) {
    // The block is stored, so its 1000 bytes appear literally and "crc" can swap the last one
    // without moving any offset. Cutting 40 bytes takes the 22-byte end record and 18 bytes of the
    // last directory entry.
    const std::string python = R"PY(
import sys, zipfile
path, root, kind, script = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
with zipfile.ZipFile(path, "w") as z:
    z.writestr(root + "/game.js", script, zipfile.ZIP_DEFLATED)
    z.writestr(root + "/block.bin", b"Z" * 1000, zipfile.ZIP_STORED)
    if kind == "climb":
        z.writestr("../x", b"outside", zipfile.ZIP_DEFLATED)
data = open(path, "rb").read()
if kind == "truncated":
    data = data[: len(data) - 40]
if kind == "crc":
    data = data.replace(b"Z" * 1000, b"Z" * 999 + b"Y")
open(path, "wb").write(data)
)PY";
    int status = -1;
    const std::string output = test::runTool(test::pythonCommand() + " -c " + test::shellQuote(python) + " " +
                                                 test::shellQuote(out) + " " + test::shellQuote(root) + " " +
                                                 test::shellQuote(kind) + " " + test::shellQuote(script) + " 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << output;
}

bool haveInfoZip() { return ::access("/usr/bin/zip", X_OK) == 0; }

// The cd makes entry names relative to folder; a relative out is therefore resolved there too.
void infoZip(const std::string& folder, const std::string& out) {
    int code = -1;
    const std::string output =
        test::runTool("cd " + test::shellQuote(folder) + " && zip -q -r " + test::shellQuote(out) + " . 2>&1", &code);
    ASSERT_EQ(code, 0) << output;
}

Tree snapshot(const std::string& root, const std::set<std::string>& skip) {
    namespace fs = std::filesystem;
    Tree tree;
    // With an error code instead of exceptions, a root that can't be opened gives an empty tree,
    // and a later error ends the walk with what was gathered.
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (skip.count(rel)) {
            // Must precede the increment, which would otherwise descend into the skipped folder.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        TreeEntry e;
        e.type = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
        // Folders and links keep zeros here, so adding a file doesn't also mark its parent folder
        // as changed.
        if (e.type == 'f') {
            e.size = uint64_t(st.st_size);
            e.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            e.hash = fnv(test::readFile(it->path().string()));
        }
        tree[rel] = e;
    }
    return tree;
}

// Gone and changed names come first, then added ones: {a, b} against {changed b, c} gives "- a",
// "~ b", "+ c". A new modification time alone counts as a change.
std::string treeDiff(const Tree& before, const Tree& after) {
    std::string out;
    for (const auto& [name, e] : before) {
        auto found = after.find(name);
        if (found == after.end()) {
            out += "- " + name + "\n";
        } else if (!(found->second == e)) {
            out += "~ " + name + "\n";
        }
    }
    for (const auto& [name, e] : after)
        if (!before.count(name)) out += "+ " + name + "\n";
    return out;
}

}  // namespace velto::fs_test
