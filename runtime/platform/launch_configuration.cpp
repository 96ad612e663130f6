/*
 * Opens the game's package and carries settings from its JSON file over to the status bar and the
 * runtime options. The package has to be open before the first look-up, because GameConfig reads
 * its file only then and keeps the outcome, good or bad. Each public look-up goes through load,
 * and a failed read shows up as absent values, so applyGameConfig needs no error path of its own.
 */
#include "runtime/platform/launch_configuration.h"

#include <cstdlib>
#include <cstring>

#include "port/ui/core/application.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/json_reader.h"

namespace velto {

namespace {

constexpr char kGameConfigFile[] = "game.json";
constexpr char kSubpackUrlPlaceholder[] = "{{JSON_SUBPACK_URL}}";
constexpr char kGameIdPlaceholder[] = "{{GAME_ID}}";

}  // namespace

GameConfig GameConfig::fromText(std::string_view text) {
    GameConfig config;
    // Marking it loaded keeps look-ups from reading the file over the given text. Empty text, or a
    // failed allocation, leaves the buffer empty and parse marks the configuration failed.
    config.loaded_ = true;
    if (!text.empty()) {
        auto* block = static_cast<uint8_t*>(std::malloc(text.size() + 1));
        if (block) {
            std::memcpy(block, text.data(), text.size());
            block[text.size()] = 0;
            config.text_.adopt(block, text.size());
        }
    }
    config.parse();
    return config;
}

void GameConfig::load() {
    if (loaded_) return;
    // Set before the read, so a failed one is not tried again.
    loaded_ = true;
    text_ = FileUtils::getFileData(kGameConfigFile, false);
    parse();
}

void GameConfig::parse() {
    if (text_.isEmpty()) {
        failed_ = true;
        return;
    }
    const JsonRead read =
        readJson(std::string_view(reinterpret_cast<const char*>(text_.data()), size_t(text_.size())), document_);
    failed_ = !read.ok();
    error_ = read.error;
}

const std::string& GameConfig::error() {
    load();
    return error_;
}

bool GameConfig::failed() {
    load();
    return failed_;
}

std::optional<std::string> GameConfig::getString(std::string_view key) {
    load();
    // Valid JSON need not be an object: for a text such as [1] failed() is false, yet every
    // look-up gives none.
    if (failed_ || !document_.IsObject()) return std::nullopt;
    const rapidjson::Value& settings = document_;  // const iterators compare unambiguously in C++20
    const auto it = settings.FindMember(rapidjson::Value(key.data(), rapidjson::SizeType(key.size())));
    if (it == settings.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::optional<port::ui::InterfaceOrientation> gameOrientation(std::string_view name) {
    using port::ui::InterfaceOrientation;
    if (name == "portrait") return InterfaceOrientation::Portrait;
    if (name == "landscape") return InterfaceOrientation::LandscapeRight;
    if (name == "landscapeLeft") return InterfaceOrientation::LandscapeLeft;
    if (name == "landscapeRight") return InterfaceOrientation::LandscapeRight;
    return std::nullopt;
}

size_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement) {
    // An empty pattern is found at every position, so the loop below would never end.
    if (pattern.empty()) return 0;
    size_t count = 0;
    size_t at = text.find(pattern);
    while (at != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        ++count;
        at = text.find(pattern, at + replacement.size());
    }
    return count;
}

void applyGameConfig(GameConfig& config) {
    if (RuntimeOptions::getInt(option_keys::kDefaultOrientation, 0) != 1) {
        if (std::optional<std::string> name = config.getString("deviceOrientation"))
            if (std::optional<port::ui::InterfaceOrientation> o = gameOrientation(*name))
                port::ui::Application::shared().setStatusBarOrientation(*o);
    }
    if (!RuntimeOptions::contains(option_keys::kWxPackHost)) return;
    std::string host = RuntimeOptions::get(option_keys::kWxPackHost, "");
    // The URL goes in before the id, so an id placeholder inside the URL is filled as well: with
    // the URL "x/{{GAME_ID}}" and the id 7, "{{JSON_SUBPACK_URL}}/a" ends as "x/7/a". Without a
    // URL its placeholder stays.
    if (std::optional<std::string> url = config.getString("subpackagesurl"))
        replaceAll(host, kSubpackUrlPlaceholder, *url);
    if (RuntimeOptions::contains(option_keys::kWxGameId))
        replaceAll(host, kGameIdPlaceholder, RuntimeOptions::get(option_keys::kWxGameId, ""));
    RuntimeOptions::set(option_keys::kWxPackHost, host);
}

void launchConfiguration(NativeContext*) {
    const std::string entry = RuntimeOptions::get(option_keys::kEntry, "");
    if (entry.empty()) {
        nativeLog(LogError, "load package(%s) failed", "");
        return;
    }
    if (!FileUtils::openPackage(entry)) {
        nativeLog(LogError, "load package(%s) failed", entry.c_str());
        return;
    }
    GameConfig config;
    // A game.json that is there but is not JSON is as good as none: the game should hear why.
    if (config.failed() && FileUtils::isInPackage(kGameConfigFile)) {
        nativeLog(LogError, "%s of package(%s) is not JSON (%s): it is ignored", kGameConfigFile, entry.c_str(),
                  config.error().c_str());
    }
    // This runs after a failed read too: the orientation is then left alone, but the game id is
    // still filled into the host.
    applyGameConfig(config);
}

}  // namespace velto
