#pragma once
// The launch configuration of the mini-game modes (1 and 2): before the script engine starts, the
// player opens the game package named by the option "Entry", reads the game's "game.json" from it,
// turns the application's status bar to the orientation the game asks for and fills in the
// sub-package host template ("wx.packHost"). Mode 0 never runs it. The player calls it through the
// RuntimeServices slot launchConfiguration; it calls the file utilities, the runtime options,
// the logger and port/ui's Application. Main thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "port/ui/core/screen.h"
#include "runtime/core/files/byte_buffer.h"

namespace velto {

class NativeContext;

// The game's "game.json", read on the first look-up (not when made) as text through the file
// utilities: the opened packages first, then the bundle. No bytes or text that is not JSON (or
// nests deeper than the JSON reader takes) marks it failed, and a failed configuration answers
// every look-up with none without reading again.
class GameConfig {
public:
    GameConfig() = default;
    // A configuration of the given text instead of the file (tests, the fuzz target).
    static GameConfig fromText(std::string_view text);
    GameConfig(GameConfig&&) = default;
    GameConfig& operator=(GameConfig&&) = default;

    // The member's text; none when the file failed, the member is absent or not a string.
    std::optional<std::string> getString(std::string_view key);
    bool failed();
    // Why the text was not taken (the JSON reader's one line; nesting is bounded); empty when
    // it was, or when there were no bytes.
    const std::string& error();

private:
    void load();
    void parse();

    bool loaded_ = false;
    bool failed_ = false;
    rapidjson::Document document_;
    ByteBuffer text_;
    std::string error_;
};

// The orientation a "deviceOrientation" name sets: "portrait" portrait, "landscape" and
// "landscapeRight" landscape-right, "landscapeLeft" landscape-left; names are compared exactly
// and any other gives none.
std::optional<port::ui::InterfaceOrientation> gameOrientation(std::string_view name);

// Replaces every pattern in text, searching on after each inserted replacement (so a replacement
// that contains the pattern is not replaced again); the number of replacements. An empty pattern
// replaces nothing.
size_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement);

// What the configuration changes once the package is open: the status-bar orientation (unless
// "defaultOrientation" is 1) and the host template's "{{JSON_SUBPACK_URL}}" ("subpackagesurl")
// and "{{GAME_ID}}" ("wx.gameId") placeholders.
void applyGameConfig(GameConfig& config);

// The whole step: opens the package of "Entry" (an ERROR "load package(%s) failed" when it is not
// set or does not open, and nothing else is done), then applyGameConfig with its "game.json".
void launchConfiguration(NativeContext* context);

}  // namespace velto
