/*
 * Unpacks the script texts compiled into the program and runs an optional plug-in script. load
 * sends the packed block through inflateScriptPrelude and inflateBlock, cuts it with splitBlock,
 * and fills the caller's texts once both steps have succeeded. The reason for a failure travels up
 * in an error string, which load logs and passes to onError_. loadPlugin is separate from that
 * path: it takes one script from a package and passes it to evaluate_. The test block is
 * process-wide, so setting it affects every instance.
 */
#include "runtime/scripts/builtin_scripts.h"

#include <zlib.h>

#include <chrono>

#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"

namespace velto {

namespace builtin_block {
extern const uint8_t kPacked[];
extern const size_t kPackedSize;
extern const size_t kInflatedSize;
}  // namespace builtin_block

namespace {

BuiltinScripts::Block gTestBlock;
// Kept apart from the block, so that a test block with null or zero fields is still used, and
// refused by inflateBlock, instead of falling back to the compiled-in one.
bool gUseTestBlock = false;

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

BuiltinScripts::BuiltinScripts(std::function<void(std::string_view)> onError, Evaluate evaluate)
    : onError_(std::move(onError)), evaluate_(std::move(evaluate)) {}

void BuiltinScripts::loadPlugin(NativeContext*) {
    const auto start = std::chrono::steady_clock::now();
    const std::string path = RuntimeOptions::get(option_keys::kWxPluginPath, "");
    if (path.empty()) return;
    // Not the game's list: nothing of the plug-in is found by the game's reads, and it is all
    // released when this returns.
    PackageList plugin;
    if (!plugin.openWithoutKey(path)) {
        nativeLog(LogError, "load plugin package(%s) failed", path.c_str());
        return;
    }
    const ByteBuffer script = plugin.read("plugin.js");
    // An empty read is an error just when the package has no such entry; a plug-in script that is
    // present but empty goes on to evaluate_.
    if (script.isEmpty() && !plugin.contains("plugin.js")) {
        nativeLog(LogError, "load plugin(%s) failed", path.c_str());
        return;
    }
    if (evaluate_)
        evaluate_(std::string_view(reinterpret_cast<const char*>(script.data()), size_t(script.size())), kPluginUrl);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    nativeLog(LogWarning, "load plugin cost %ums", unsigned(elapsed.count()));
}

bool BuiltinScripts::inflateBlock(const uint8_t* packed, size_t packedSize, size_t inflatedSize,
                                  std::string& out, std::string* error) {
    // Emptied first, so that a refusal leaves nothing in out. The inflated size is checked with >=
    // because one is added to it below.
    out.clear();
    // zlib counts in uLong; a size it cannot hold is refused rather than truncated.
    if (!packed || packedSize == 0 || uint64_t(packedSize) > uint64_t(~uLong(0)) ||
        uint64_t(inflatedSize) >= uint64_t(~uLong(0)) || inflatedSize == 0) {
        return fail(error, "built-in script block has no valid size");
    }
    // One byte more than expected, so that a longer stream shows as a wrong length.
    out.resize(inflatedSize + 1);
    // Goes in as the capacity and comes back as the bytes written. With 100 expected, the capacity
    // is 101: a stream of 101 bytes returns Z_OK with the wrong length, and one of 102 returns
    // Z_BUF_ERROR.
    uLongf length = uLongf(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length, packed, uLong(packedSize));
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        out.clear();
        return fail(error, "built-in script block does not inflate (zlib " + std::to_string(rc) + ")");
    }
    if (rc == Z_BUF_ERROR || length != inflatedSize) {
        out.clear();
        return fail(error, "built-in script block inflates to " +
                               (rc == Z_BUF_ERROR ? std::string("more") : std::to_string(length)) +
                               " bytes, expected " + std::to_string(inflatedSize));
    }
    out.resize(length);
    return true;
}

// Each search starts one past the last NUL: "a\0b\0c\0" has its ends at 1, 3 and 5, and start
// finishes at 6, the block's size. A text may be empty. On failure out may be partly filled.
bool BuiltinScripts::splitBlock(const std::string& block, BuiltinScriptTexts& out, std::string* error) {
    std::string* texts[3] = {&out.xmlParser, &out.miniGameAdapter, &out.pageAdapter};
    size_t start = 0;
    for (std::string* text : texts) {
        const size_t end = block.find('\0', start);
        if (end == std::string::npos) return fail(error, "built-in script block lacks a separator");
        text->assign(block, start, end - start);
        start = end + 1;
    }
    if (start != block.size()) return fail(error, "built-in script block has bytes after its third script");
    return true;
}

// Copies the struct but not the packed bytes, which must stay valid while the test block is set.
void BuiltinScripts::setBlockForTesting(const Block* block) {
    gUseTestBlock = block != nullptr;
    gTestBlock = block ? *block : Block();
}

bool BuiltinScripts::inflateScriptPrelude(std::string& out, std::string* error) {
    if (gUseTestBlock) return inflateBlock(gTestBlock.packed, gTestBlock.packedSize, gTestBlock.inflatedSize, out, error);
    return inflateBlock(builtin_block::kPacked, builtin_block::kPackedSize, builtin_block::kInflatedSize, out,
                        error);
}

bool BuiltinScripts::load(BuiltinScriptTexts& out) {
    std::string block;
    std::string error;
    // Filled in place of out, so that a block that fails halfway leaves the caller with empty
    // texts and no mixture.
    BuiltinScriptTexts texts;
    if (!inflateScriptPrelude(block, &error) || !splitBlock(block, texts, &error)) {
        nativeLog(LogError, "%s", error.c_str());
        if (onError_) onError_(error);
        out = BuiltinScriptTexts();
        return false;
    }
    out = std::move(texts);
    return true;
}

}  // namespace velto
