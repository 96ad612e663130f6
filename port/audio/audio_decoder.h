#pragma once
// An audio file decoded by FFmpeg (libavformat, libavcodec, libswresample) into interleaved
// signed 16-bit native-endian PCM at the file's own sample rate and channel count, read in
// blocks of frames, with its length in frames and seeking by frame.
//
// Any channel count up to kMaxAudioChannels is reported (a caller that only plays mono and
// stereo rejects the rest itself). A sample rate of 0 or above kMaxSampleRate, a file without an
// audio stream or without a decoder for it fails to open, with the reason. Callers size their
// buffers from the rate and the channels, so these bounds are what keeps a header's stray bytes
// from asking for gigabytes. Sizes are 64-bit. Not thread-safe: one user at a time (a streaming
// thread may own it).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "port/audio/media_input.h"

namespace velto::port {

// The highest sample rate a sound may have: twice the highest rate studio recordings use
// (192 kHz); games ship 22.05 to 48 kHz.
inline constexpr int kMaxSampleRate = 384000;
// swresample's own limit on channels.
inline constexpr int kMaxAudioChannels = 64;

class AudioDecoder {
public:
    static std::unique_ptr<AudioDecoder> openFile(const std::string& path,
                                                  MediaError* error = nullptr);
    // Over a copy of bytes (the fuzz target, data already in memory).
    static std::unique_ptr<AudioDecoder> openMemory(std::string_view bytes,
                                                    MediaError* error = nullptr);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int channels() const;
    int sampleRate() const;
    int bytesPerFrame() const { return 2 * channels(); }
    // Length in frames as the file states it (container or stream duration at the file's rate);
    // reads may end a little before or after it (encoder padding), never write beyond the
    // caller's block. 0 when the file states none.
    int64_t lengthFrames() const;
    double durationSeconds() const;  // lengthFrames() / sampleRate()
    std::string codecName() const;   // "vorbis", "pcm_s16le"...

    // Reads up to frames frames into out, which holds at least frames x channels() samples.
    // Returns the frames written: fewer than asked only at the end of the stream (0 there), or
    // -1 on a decoding error (lastError()); a read after an error tries again from where it was.
    int64_t read(int16_t* out, int64_t frames);
    // Moves so that the next read starts at frame (negative: 0; past the end: reads give
    // nothing); false with lastError() when the file cannot seek. Lands exactly on the frame:
    // decoding starts a little before it (a tenth of a second, or what the codec asks, so that
    // lossy decoders settle) and drops the frames up to it.
    bool seekToFrame(int64_t frame);
    // The frame the next read starts at.
    int64_t position() const;

    const MediaError& lastError() const;

private:
    AudioDecoder();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    static std::unique_ptr<AudioDecoder> open(std::unique_ptr<MediaInput> input, MediaError* error);
};

}  // namespace velto::port
