/*
 * Keeps the count of presents and the latest frame behind one mutex, so that one thread can
 * present while another inspects. Each present replaces the whole frame, so one without pixels
 * also discards the earlier pixels.
 */
#include "port/gl/frame_sink.h"

#include "port/gl/png.h"

namespace velto::port {

void HeadlessFrameSink::present(Frame frame) {
    std::lock_guard lock(mutex_);
    ++count_;
    last_ = std::move(frame);
}

bool HeadlessFrameSink::wantsPixels() const {
    std::lock_guard lock(mutex_);
    return wantsPixels_;
}

void HeadlessFrameSink::setWantsPixels(bool wants) {
    std::lock_guard lock(mutex_);
    wantsPixels_ = wants;
}

uint64_t HeadlessFrameSink::presentCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool HeadlessFrameSink::hasFrame() const {
    std::lock_guard lock(mutex_);
    return count_ > 0;
}

Frame HeadlessFrameSink::lastFrame() const {
    std::lock_guard lock(mutex_);
    return last_;
}

int HeadlessFrameSink::lastWidth() const {
    std::lock_guard lock(mutex_);
    return last_.width;
}

// Width and height lock separately, so a present between the two calls can mix two sizes;
// lastFrame() gives a matching pair.
int HeadlessFrameSink::lastHeight() const {
    std::lock_guard lock(mutex_);
    return last_.height;
}

// The lock is held through encoding and writing, so a present() meanwhile waits for the file.
bool HeadlessFrameSink::writePng(const std::string& path, std::string* error) const {
    std::lock_guard lock(mutex_);
    if (count_ == 0) {
        if (error) *error = "frame sink: nothing has been presented yet";
        return false;
    }
    if (last_.rgba.empty()) {
        if (error) *error = "frame sink: the last frame was presented without being read back";
        return false;
    }
    return png::write(path, last_.rgba.data(), last_.rgba.size(), last_.width, last_.height,
                      error);
}

}  // namespace velto::port
