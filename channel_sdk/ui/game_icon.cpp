/*
 * Puts web images into image views over a placeholder and keeps a slow, outdated answer from
 * replacing a newer picture. Each permitted fetch gets an id, stored in latestFetch under the
 * view's serial; the body is decoded where the session delivers it, and the result is posted to
 * the main loop, where it counts only if that id is still the stored one. Setting or clearing an
 * image directly erases the entry, so a running request still finishes but its result is dropped.
 * The map has no lock, which is why the session's callback must not touch it.
 */
#include "channel_sdk/ui/game_icon.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/ui/sdk_image.h"
#include "port/dispatch/run_loop.h"
#include "port/net/url_session.h"
#include "port/ui/core/screen.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {

bool hasScheme(std::string_view url, std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

// The latest fetch of each image view (by serial): an older one that finishes later is dropped.
// Main thread only.
std::unordered_map<uint64_t, uint64_t>& latestFetch() {
    static std::unordered_map<uint64_t, uint64_t> map;
    return map;
}

// One session a trust-anchor file, kept for the process: icons come many at a time.
port::UrlSession& sessionFor(const std::string& trustAnchors) {
    static std::map<std::string, std::shared_ptr<port::UrlSession>> sessions;
    // operator[] leaves a null entry for a new path, which the next step fills. The configuration
    // is fixed at that point, and later calls with the same path get the same session.
    auto& s = sessions[trustAnchors];
    if (!s) {
        port::UrlSessionConfiguration config;
        config.caFile = trustAnchors;
        // Plain http only where the settings allow it, never by a redirect.
        config.refuseRedirectsLeavingHttps = true;
        config.maximumBodyBytes = kWebImageBodyBound;
        // A string_view need not end in a zero byte, so its length is passed along with its data.
        config.errorLog = [](std::string_view line) { nativeLog(LogError, "%.*s", int(line.size()), line.data()); };
        s = port::UrlSession::create(config);
    }
    return *s;
}

void fetch(const std::shared_ptr<ui::ImageView>& view, const std::string& url, const WebImageSettings& settings) {
    static uint64_t nextFetch = 0;
    // Ids start at 1 and are not reused, so two fetches for one view can be told apart even when
    // their URLs are equal.
    const uint64_t id = ++nextFetch;
    const uint64_t serial = view->serial();
    const bool allowed = hasScheme(url, "https://") || (settings.allowHttp && hasScheme(url, "http://"));
    if (!allowed) {
        latestFetch().erase(serial);  // the placeholder stays, whatever an earlier call fetches
        return;
    }
    latestFetch()[serial] = id;
    port::UrlRequest request(url);
    request.timeoutInterval = settings.requestTimeout;
    // The request holds the view weakly, so a slow download does not keep a discarded view alive.
    // The serial is copied because the entry must still be found once the view is gone.
    std::weak_ptr<ui::ImageView> weak = view;
    auto task = sessionFor(settings.trustAnchors)
                    .dataTask(std::move(request), [weak, serial, id, shown = url.substr(0, url.find_first_of("?#"))](
                                                      std::string body, std::optional<port::UrlResponse> response,
                                                      std::optional<port::UrlError> error) {
                        if (error)
                            nativeLog(LogWarning, "game icon not loaded, %s: Error Domain=%s Code=%d", shown.c_str(),
                                      error->domain.c_str(), error->code);
                        std::optional<DecodedPixels> decoded;
                        if (!error && response && response->statusCode >= 200 && response->statusCode < 300)
                            decoded = decodePixels(body);
                        // Posted after a failure too: the entry has to be erased or
                        // gameIconFetchesPending would go on counting this view.
                        port::MainLoop::main().post([weak, serial, id, decoded = std::move(decoded)] {
                            auto& latest = latestFetch();
                            auto it = latest.find(serial);
                            // Say fetches 5 and 6 run for one view. When 5 ends it finds 6 stored
                            // and returns, leaving the entry for 6 to erase.
                            if (it == latest.end() || it->second != id) return;  // a newer call took over
                            // Erased before the view is checked, so the entry of a destroyed view
                            // goes as well.
                            latest.erase(it);
                            auto view = weak.lock();
                            if (!view || !decoded) return;
                            if (auto image = ui::Image::fromPixels(decoded->width, decoded->height, decoded->rgba, 1))
                                view->setImage(std::move(image));
                        });
                    });
    task->resume();
}

}  // namespace

size_t gameIconFetchesPending() { return latestFetch().size(); }

void setGameIconWithUrlStr(const std::shared_ptr<ui::ImageView>& view, std::string_view urlStr,
                           std::string_view placeIcon, const WebImageSettings& settings, const port::Bundle& main,
                           double screenScale) {
    if (!view) return;
    if (url_encode::isURL(urlStr)) {
        // The placeholder replaces the old picture at once, even if fetch then refuses the scheme;
        // with no placeholder the view is emptied.
        view->setImage(placeIcon.empty() ? nullptr : sdkImageNamed(placeIcon, main, screenScale));
        fetch(view, std::string(urlStr), settings);
        return;
    }
    // This leaves both the picture and a running fetch as they are. Callers that need the view
    // emptied use clearGameIcon, as setCoverWithUrlStr does.
    if (placeIcon.empty()) return;
    // A direct image ends any fetch still running for the view.
    latestFetch().erase(view->serial());
    view->setImage(sdkImageNamed(placeIcon, main, screenScale));
}

void clearGameIcon(const std::shared_ptr<ui::ImageView>& view) {
    if (!view) return;
    latestFetch().erase(view->serial());
    view->setImage(nullptr);
}

void setGameIconWithUrlStr(const std::shared_ptr<ui::ImageView>& view, std::string_view urlStr,
                           std::string_view placeIcon) {
    // The settings are read on each call, while requestTimeout keeps the default of
    // WebImageSettings.
    const SdkSettings sdk = ShareVale::sharedInstance().sdkSettings();
    WebImageSettings settings;
    settings.allowHttp = sdk.allowHttp;
    settings.trustAnchors = sdk.trustAnchors;
    setGameIconWithUrlStr(view, urlStr, placeIcon, settings, port::Bundle::main(), ui::Screen::mainScreen().scale());
}

void setCoverWithUrlStr(const std::shared_ptr<ui::ImageView>& view, std::string_view urlStr) {
    if (!view) return;
    if (url_encode::isURL(urlStr)) {
        setGameIconWithUrlStr(view, urlStr, "");
        return;
    }
    clearGameIcon(view);
}

}  // namespace velto::channel_sdk
