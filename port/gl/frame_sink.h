#pragma once
// Where presented frames go. The drawable's present() reads its colour renderbuffer back and
// hands the frame to its FrameSink; the headless sink (the default) counts presents, keeps the
// last frame and writes it as PNG on request; a window sink can implement the same interface.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velto::port {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first (as seen on screen)
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Called on the presenting thread once per present; the frame is the sink's to keep.
    virtual void present(Frame frame) = 0;
};

// Thread-safe: frames may be presented on one thread and inspected from another.
class HeadlessFrameSink final : public FrameSink {
public:
    void present(Frame frame) override;

    uint64_t presentCount() const;
    bool hasFrame() const;
    // A copy of the last presented frame (empty before the first present).
    Frame lastFrame() const;
    int lastWidth() const;
    int lastHeight() const;
    // Writes the last frame as PNG (atomically); false with a reason when there is none or the
    // file cannot be written.
    bool writePng(const std::string& path, std::string* error = nullptr) const;

private:
    mutable std::mutex mutex_;
    uint64_t count_ = 0;
    Frame last_;
};

}  // namespace velto::port
