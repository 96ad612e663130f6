#pragma once
// What the fuzz targets of the channel SDK's screens share: a check that stops the run, the
// input split into its choice byte and the body, the server's reply read from the body as the
// coded transport decodes it (or as JSON text, or as the form transport reads it), an app folder
// whose bundle carries the SDK bundle, the virtual clock with a way to run the main loop over a
// stretch of it (toasts, fades and pauses run their course without real time passing), and the
// fixture the screens run in (ScreenRun, SdkScreenApp), made once a process.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/api/codec.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transport_forms.h"
#include "port/base/json.h"
#include "port/device/app_paths.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"
#include "port/ui/views/label.h"

namespace velto::fuzz {

// A broken property ends the run as a crash would, so that libFuzzer keeps the input.
inline void check(bool ok) {
    if (!ok) std::abort();
}

// Any 64 distinct printable characters serve as the key table.
inline constexpr std::string_view kCodecKeys = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reply in body: coded, as the coded transport decodes a body it received (with
// kCodecKeys); else the body's JSON text. Nothing when it does not read.
inline std::optional<port::Value> decodedReply(std::string_view body, bool coded) {
    static const channel_sdk::CodecKeys keys = *channel_sdk::CodecKeys::fromText(kCodecKeys);
    return coded ? channel_sdk::DecodeGzipBase64::decodingJSON(body, keys) : port::parseJson(body);
}

// The reply in body as the form transport reads a 2xx JSON answer. Nothing when it does not read.
inline std::optional<port::Value> formReply(std::string_view body) {
    return channel_sdk::readFormReply(200, "application/json", body);
}

// An input of a screen target: its first byte, whose bits the target reads as its choices, and
// the rest, the body. Nothing for an empty input.
struct ScreenInput {
    uint8_t choice;
    std::string_view body;
};
inline std::optional<ScreenInput> screenInput(const uint8_t* data, size_t size) {
    if (size < 1) return std::nullopt;
    return ScreenInput{data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// The text a label of a screen shows (a screen without the label fails the run).
inline std::string shownText(const std::weak_ptr<port::ui::Label>& label) {
    auto l = label.lock();
    check(l != nullptr);
    return l->text();
}

// The one T of the process: made at first use, never taken down (the fuzzer ends the process).
template <class T>
T& madeOnce() {
    static T* made = new T();
    return *made;
}

// A folder of the process under the temporary folder ("<name>-<pid>") with App.app carrying a
// copy of the SDK bundle, made the app's home and bundle (home: "<folder>/home"). Returns it.
inline std::filesystem::path appWithSdkBundle(std::string_view name) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::create_directories(dir / "App.app");
    fs::copy(VELTO_SDK_BUNDLE_DIR, dir / "App.app/VEVAR.bundle",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    port::AppPaths::init((dir / "home").string(), (dir / "App.app").string());
    return dir;
}

// A virtual clock made the process's clock for the rest of the run.
inline port::VirtualClock* installVirtualClock() {
    auto* clock = new port::VirtualClock();
    port::Clock::install(clock);
    return clock;
}

// Runs what falls due on the main loop up to d from now, moving the clock from deadline to
// deadline.
inline void advance(port::VirtualClock& clock, port::Clock::Duration d) {
    auto& loop = port::MainLoop::main();
    const auto target = clock.now() + d;
    loop.runOnce();
    for (auto next = loop.nextDeadline(); next && *next <= target; next = loop.nextDeadline()) {
        if (*next > clock.now()) clock.advance(*next - clock.now());
        loop.runOnce();
    }
    if (target > clock.now()) clock.advance(target - clock.now());
    loop.runOnce();
}

// What every screen runs in: the virtual clock (installed first), the headless application and,
// once shown, a window.
struct ScreenRun {
    void advance(port::Clock::Duration d) { fuzz::advance(*clock, d); }

    // A 375x667 key window showing root (none: a window without a root screen).
    void showWindow(std::shared_ptr<port::ui::ViewController> root) {
        window = std::make_shared<port::ui::Window>(port::ui::Rect(0, 0, 375, 667));
        if (root) window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
    }
    // The screens' views on a plain root screen of a 375x667 key window.
    void showOnPlainRoot(std::initializer_list<port::ui::ViewController*> screens) {
        showWindow(std::make_shared<port::ui::ViewController>());
        for (port::ui::ViewController* s : screens) window->rootViewController()->view()->addSubview(s->view());
    }
    // The game's window: full screen and opaque, so that it is the SDK's top window.
    void showGameWindow() {
        window = std::make_shared<port::ui::Window>(port::ui::Screen::mainScreen().bounds());
        window->setRootViewController(std::make_shared<port::ui::ViewController>());
        window->setOpaque(true);
        window->makeKeyAndVisible();
        app->layoutIfNeeded();
    }

    port::VirtualClock* clock = installVirtualClock();
    port::ui::ScopedApplication app;
    std::shared_ptr<port::ui::Window> window;
};

// A screen run with the SDK's state over an app folder "<name>-<pid>" (appWithSdkBundle): user
// settings and key store in memory (nothing of a run reaches the disk), no "QN.plist" (no server:
// what the screens ask for themselves is refused or fails, so only the fuzzed replies count), the
// user name when one is given, and the API services over that state.
struct SdkScreenApp : ScreenRun {
    explicit SdkScreenApp(std::string_view name, std::string_view user = "u1") : dir(appWithSdkBundle(name)) {
        vale = std::make_unique<channel_sdk::ShareVale>((dir / "App.app").string(), defaults, secure);
        if (!user.empty()) vale->setUserName(std::string(user));
        api = std::make_unique<channel_sdk::ApiServices>(*vale);
    }

    // screen (a run without it is no run) over the API services.
    template <class Screen>
    std::shared_ptr<Screen> overApi(std::shared_ptr<Screen> screen) {
        check(screen != nullptr);
        screen->setApi(api.get());
        return screen;
    }

    port::UserDefaults defaults{""};
    port::SecureStore secure{""};
    std::filesystem::path dir;
    std::unique_ptr<channel_sdk::ShareVale> vale;
    std::unique_ptr<channel_sdk::ApiServices> api;
};

// An SDK screen run whose one screen (made by make, over the API services) is the window's root,
// run for settle on the virtual clock before the first input.
template <class Screen>
struct RootScreenApp : SdkScreenApp {
    RootScreenApp(std::string_view name, std::shared_ptr<Screen> (*make)(), port::Clock::Duration settle)
        : SdkScreenApp(name) {
        screen = overApi(make());
        showWindow(screen);
        advance(settle);
    }

    std::shared_ptr<Screen> screen;
};

}  // namespace velto::fuzz
