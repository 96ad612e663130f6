#pragma once
// Where presented frames go. The drawable's present() hands every presented frame to its
// FrameSink, with the colour renderbuffer read back when the sink says it will look at the
// pixels; the headless sink (the default) counts presents, keeps the last frame and writes it as
// PNG on request; a window sink can implement the same interface.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velto::port {

struct Frame {
    int width = 0;
    int height = 0;
    // width * height * 4 bytes, top row first (as seen on screen); empty when the sink did not
    // want the pixels of this present.
    std::vector<uint8_t> rgba;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Called on the presenting thread once per present; the frame is the sink's to keep.
    virtual void present(Frame frame) = 0;
    // Asked before each present: whether the sink will look at this frame's pixels. Reading a
    // phone-sized screen back costs more than many games' whole frame, so a sink that only
    // counts, or only wants the run's last picture, says no until it needs them.
    virtual bool wantsPixels() const { return true; }
};

// Thread-safe: frames may be presented on one thread and inspected from another.
class HeadlessFrameSink final : public FrameSink {
public:
    void present(Frame frame) override;
    // Every frame is read back unless the owner turns it off (for a run that wants only its
    // last picture, turned on again for the last refresh).
    bool wantsPixels() const override;
    void setWantsPixels(bool wants);

    uint64_t presentCount() const;
    bool hasFrame() const;
    // A copy of the last presented frame (empty before the first present; its pixels empty
    // when it was presented without them).
    Frame lastFrame() const;
    int lastWidth() const;
    int lastHeight() const;
    // Writes the last frame as PNG (atomically); false with a reason when there is none, it was
    // presented without its pixels, or the file cannot be written.
    bool writePng(const std::string& path, std::string* error = nullptr) const;

private:
    mutable std::mutex mutex_;
    uint64_t count_ = 0;
    bool wantsPixels_ = true;
    Frame last_;
};

}  // namespace velto::port
