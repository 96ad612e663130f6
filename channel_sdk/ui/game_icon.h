#pragma once
// The game icon of an image view: an image fetched from a URL over https (plain http only with
// the SDK's plain-http setting) through port/net, shown over a named placeholder from the SDK
// bundle until it arrives. Anything that is not such a URL, a failed fetch (transport error,
// a status outside 2xx, a body past kWebImageBodyBound) or bytes that are not an image leave the
// placeholder; a transport error is logged once, by the URL without its query. A newer call on
// the same view wins over a fetch still running; a view gone before the image arrives is left
// alone. The bytes are decoded on the session's queue with the runtime's image codec, the
// image set on the main queue. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "port/device/bundle.h"
#include "port/ui/core/image_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

struct WebImageSettings {
    bool allowHttp = false;     // "QIRNEL_ALLOW_HTTP"
    std::string trustAnchors;   // "QIRNEL_TRUST_ANCHORS": a PEM file; empty: the system's
    double requestTimeout = 60;  // seconds without a byte moving
};

// Bound on one fetched picture's bytes, counted as they come out of any Content-Encoding: icons,
// avatars, badges and covers are a few hundred kilobytes, and a body past it (one without end, or
// gzip that inflates to gigabytes) ends the fetch as a failed one.
inline constexpr int64_t kWebImageBodyBound = int64_t(8) << 20;

// The placeholder of a player's avatar.
inline constexpr const char* kNoPicture = "qn_noPic.png";

// The three cases: a URL (isURL) starts the loader with the placeholder placeIcon (none when
// empty); else a non-empty placeIcon is set directly; else nothing changes. main and
// screenScale find the placeholder (sdkImageNamed).
void setGameIconWithUrlStr(const std::shared_ptr<ui::ImageView>& view, std::string_view urlStr,
                           std::string_view placeIcon, const WebImageSettings& settings, const port::Bundle& main,
                           double screenScale);
// With the SDK's settings from "QN.plist", the main bundle and the main screen's scale.
void setGameIconWithUrlStr(const std::shared_ptr<ui::ImageView>& view, std::string_view urlStr,
                           std::string_view placeIcon);

// A row's cover picture: a URL (isURL) is loaded with no placeholder; any other text empties the
// view and ends a fetch still running for it, so a reused row never keeps the picture of the
// record it showed before.
void setCoverWithUrlStr(const std::shared_ptr<ui::ImageView>& view, std::string_view urlStr);
// Empties the view (no image) and ends any fetch still running for it: a row picture whose new
// text is no address shows nothing rather than the picture of the row it showed before.
void clearGameIcon(const std::shared_ptr<ui::ImageView>& view);

// Image views whose latest call still waits for its image (tests wait for 0).
size_t gameIconFetchesPending();

}  // namespace velto::channel_sdk
