/*
 * Paints a player's due frame into a view and keeps that view in step with its controller. The
 * controller holds the player and gravity itself, so values set before the view exists are copied
 * in by loadView, and later ones are also passed to the loaded view. Drawing and digest each ask
 * the player what is current.
 */
#include "port/media/player_view_controller.h"

#include <cairo.h>

#include <algorithm>

#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"

namespace velto::port::media {

void PlayerView::draw(ui::DrawContext& context) const {
    if (!player_) return;
    std::shared_ptr<const VideoFrame> frame = player_->currentFrame();
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    const double bw = bounds().width(), bh = bounds().height();
    if (bw <= 0 || bh <= 0) return;
    double sx = bw / frame->width, sy = bh / frame->height;
    // Aspect fit takes the smaller scale: a 1920 x 1080 frame in 1000 x 1000 bounds has scales
    // 0.52 and 0.93, so it is drawn 1000 x 562.5, centred 218.75 down. Aspect fill takes the
    // larger and overflows the sides.
    if (gravity_ == VideoGravity::ResizeAspect) sx = sy = std::min(sx, sy);
    if (gravity_ == VideoGravity::ResizeAspectFill) sx = sy = std::max(sx, sy);
    const double w = frame->width * sx, h = frame->height * sy;
    const double x = bounds().minX() + (bw - w) / 2, y = bounds().minY() + (bh - h) / 2;
    // The frame's bytes are Cairo's opaque 32-bit layout already; Cairo only reads them.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(frame->pixels.data()), CAIRO_FORMAT_RGB24, frame->width, frame->height,
        frame->width * 4);
    context.drawSurface(surface, frame->width, frame->height, ui::Rect(x, y, w, h));
    cairo_surface_destroy(surface);
}

uint64_t PlayerView::contentDigest() const {
    if (!player_) return 0;
    // Gravity is mixed in because it moves the picture while the frame serial stays the same.
    return ui::Digest().add(player_->currentFrameSerial()).add(uint64_t(gravity_)).value();
}

void PlayerViewController::loadView() {
    auto view = std::make_shared<PlayerView>();
    view->setFrame(ui::Screen::mainScreen().bounds());
    view->setPlayer(player_);
    view->setVideoGravity(gravity_);
    setView(std::move(view));
}

void PlayerViewController::setPlayer(std::shared_ptr<Player> player) {
    player_ = std::move(player);
    if (auto* view = dynamic_cast<PlayerView*>(viewIfLoaded())) view->setPlayer(player_);
}

void PlayerViewController::setVideoGravity(VideoGravity gravity) {
    gravity_ = gravity;
    if (auto* view = dynamic_cast<PlayerView*>(viewIfLoaded())) view->setVideoGravity(gravity);
}

}  // namespace velto::port::media
