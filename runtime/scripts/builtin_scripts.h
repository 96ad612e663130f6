#pragma once
// The built-in scripts: the block of three NUL-terminated texts (XML parser, mini-game adapter,
// page adapter) that the build compresses into the program, and the runtime context's service
// that inflates it and hands out the texts. The player's context calls load at start; this
// calls zlib and the logger.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/core/service_slots.h"

namespace velto {

class BuiltinScripts final : public BuiltinScriptsService {
public:
    // Evaluates a script text under a source URL in the context's engine.
    using Evaluate = std::function<void(std::string_view source, std::string_view url)>;

    // onError hears why the block could not be had (the context reports a load error with it);
    // evaluate runs the plug-in's script (without it nothing is evaluated).
    explicit BuiltinScripts(std::function<void(std::string_view)> onError = {}, Evaluate evaluate = {});

    bool load(BuiltinScriptTexts& out) override;
    // The plug-in package of the option "wx.pluginPath" (none: nothing happens), opened into a
    // package list of its own: its "plugin.js" is evaluated as kPluginUrl, and the package is
    // closed again. Failures are logged at ERROR; the time it took at WARNING.
    void loadPlugin(NativeContext*) override;

    // The compiled-in block, inflated; false (and why in error) when its length or content is
    // not what the build recorded.
    static bool inflateScriptPrelude(std::string& out, std::string* error = nullptr);
    // Any block: packed must inflate to exactly inflatedSize bytes, and hold three texts, each
    // ended by a NUL.
    static bool inflateBlock(const uint8_t* packed, size_t packedSize, size_t inflatedSize,
                             std::string& out, std::string* error);
    static bool splitBlock(const std::string& block, BuiltinScriptTexts& out, std::string* error);

    // Tests: the block that load and inflateScriptPrelude use instead of the compiled-in one
    // (null puts the compiled-in block back).
    struct Block {
        const uint8_t* packed = nullptr;
        size_t packedSize = 0;
        size_t inflatedSize = 0;
    };
    static void setBlockForTesting(const Block* block);

    // The source names the texts are evaluated under.
    static constexpr const char* kXmlParserUrl = "velto://native/ZXMLParser.js";
    static constexpr const char* kMiniGameUrl = "velto://native/WAGame.js";
    static constexpr const char* kPageAdapterUrl = "velto://native/WebGame.js";
    static constexpr const char* kPluginUrl = "velto://native/plugin.js";

private:
    std::function<void(std::string_view)> onError_;
    Evaluate evaluate_;
};

}  // namespace velto
