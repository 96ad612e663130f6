#pragma once
// The kit's images: the SDK's named images from its resource bundle "VEVAR.bundle" (or the main
// bundle without one), the variant for the screen's scale chosen as the platform's named-image
// lookup does ("name@3x.png", "name@2x.png", "name.png") and decoded with the runtime's image
// codec; one-colour images; gradient images. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/device/bundle.h"
#include "port/ui/base/geometry.h"
#include "port/ui/core/bar_items.h"
#include "port/ui/core/image_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// The file names tried for a named image at a screen scale, best first: the screen's own scale,
// then the larger, then the smaller ones (1x is the bare name). A name without an extension is
// a PNG. Each comes with the scale its image is shown at.
struct ImageCandidate {
    std::string file;
    double scale;
};
std::vector<ImageCandidate> imageCandidates(std::string_view name, double screenScale);

// The named image of the SDK bundle inside main (see getImagePath), at screenScale; nullptr
// when no candidate exists or none decodes. Names that would leave the bundle find nothing.
std::shared_ptr<ui::Image> sdkImageNamed(std::string_view name, const port::Bundle& main, double screenScale);
// The same in the main bundle at the main screen's scale.
std::shared_ptr<ui::Image> sdkImageNamed(std::string_view name);

// Decoded RGBA pixels (alpha not premultiplied, top row first).
struct DecodedPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// Pictures larger than this are refused from their header, before any pixel is made: port/ui's
// images take sides up to 16384, and 4096 x 4096 pixels (64 MiB) is far past any icon.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t(4096) * 4096;
// Encoded bytes (PNG, JPEG, GIF, BMP) through the runtime's image codec; nothing when they are
// not an image it decodes or too large. Any thread.
std::optional<DecodedPixels> decodePixels(std::string_view bytes);

// Encoded bytes (PNG, JPEG, GIF, BMP) through the runtime's image codec; nullptr when they are
// not an image it decodes or too large (see decodePixels).
std::shared_ptr<ui::Image> imageFromData(std::string_view bytes, double scale = 1);

// The picture as bars and menus take it (premultiplied RGBA rows at its scale); empty for no
// picture.
ui::BarImage barImageFromImage(const std::shared_ptr<ui::Image>& image);

// A 1 x 1 image of the colour.
std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);

// Directions of gradient images: 0 (and anything but 1-3) top to bottom, 1 left to right,
// 2 upper left to lower right, 3 upper right to lower left.
enum GradientType : int64_t { TopToBottom = 0, LeftToRight = 1, UpLeftToLowRight = 2, UpRightToLowLeft = 3 };
// An opaque image of size points at scale 1: a linear gradient through the colours in order
// (stops evenly spread), extended past both ends. nullptr for no colours or an empty size.
std::shared_ptr<ui::Image> gradientColorImageFromColors(const std::vector<ui::Color>& colors, int64_t gradientType,
                                                         ui::Size size);

}  // namespace velto::channel_sdk
