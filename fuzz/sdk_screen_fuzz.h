#pragma once
// What the fuzz targets of the channel SDK's screens share: a check that stops the run, the
// server's reply read from the input as the coded transport decodes it (or as JSON text), an app
// folder whose bundle carries the SDK bundle, and the virtual clock with a way to run the main
// loop over a stretch of it (toasts, fades and pauses run their course without real time passing).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/api/codec.h"
#include "port/base/json.h"
#include "port/device/app_paths.h"
#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"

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

}  // namespace velto::fuzz
