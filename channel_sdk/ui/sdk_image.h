#pragma once
// The kit's images: the SDK's named images from its resource bundle "VEVAR.bundle" (or the main
// bundle without one), the variant for the screen's scale chosen as the platform's named-image
// lookup does ("name@3x.png", "name@2x.png", "name.png") and decoded with the runtime's image
// codec; one-colour images; gradient images. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/device/bundle.h"
#include "port/ui/geometry.h"
#include "port/ui/image_view.h"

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

// Decoded pixels (width x height x 4 bytes, R G B A, alpha not premultiplied, top row first) at
// scale pixels a point; nullptr when the sizes do not match the bytes, a side is not 1..16384
// or the scale is not positive.
std::shared_ptr<ui::Image> imageFromRgba(int width, int height, const std::vector<uint8_t>& rgba, double scale);

// Encoded bytes (PNG, JPEG, GIF, BMP) through the runtime's image codec; nullptr when they are
// not an image it decodes.
std::shared_ptr<ui::Image> imageFromData(std::string_view bytes, double scale = 1);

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
