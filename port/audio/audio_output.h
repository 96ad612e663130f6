#pragma once
// The process's one OpenAL device and context, shared by everything that plays sound (the game's
// audio engine, the video player's sound). Four kinds of output:
//   System    the system's default playback device;
//   Null      OpenAL Soft's null backend: mixes on real time and throws the samples away (CI);
//   WaveFile  OpenAL Soft's wave writer: mixes on real time into a WAV file;
//   Loopback  ALC_SOFT_loopback: nothing mixes until renderFrames(n) asks for exactly n sample
//             frames at a fixed rate, kept in memory and/or written to a WAV file. Tests render
//             each virtual frame's share of samples (rate x frame duration), so what plays is
//             tied to the virtual clock.
//
// OpenAL Soft reads its backend configuration (drivers, the wave writer's file) once per process,
// when its first device is opened or listed; the kind is therefore settled before then: by
// setAudioOutput(), else by the environment variable VELTO_AUDIO_OUTPUT ("system", "null",
// "wave:<path>", "loopback" or "loopback:<path>"), else Null when CI is set, else System.
// The Loopback kind needs no backend and may be chosen again after a close.
//
// Thread-safe. OpenAL calls made by users of the context (sources, buffers) need no lock here; the
// context is made current for the whole process.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct ALCdevice_struct ALCdevice;  // as <AL/alc.h> of OpenAL Soft 1.19 declares them
typedef struct ALCcontext_struct ALCcontext;

namespace velto::port {

enum class AudioOutputKind { System, Null, WaveFile, Loopback };
const char* audioOutputKindName(AudioOutputKind kind);  // "system", "null", "wave", "loopback"

struct AudioOutputConfig {
    AudioOutputKind kind = AudioOutputKind::System;
    // WaveFile: the file OpenAL Soft writes (required). Loopback: an optional WAV file every
    // rendered frame is also appended to (its header is kept up to date after every render).
    std::string wavePath;
    // Loopback only: the fixed mixing rate and channel count (1 or 2); samples are signed 16-bit.
    int loopbackRate = 48000;
    int loopbackChannels = 2;
    // Loopback only: keep every rendered sample in memory (renderedSamples()).
    bool keepInMemory = true;
};

// "system", "null", "wave:<path>", "loopback", "loopback:<path>"; nullopt (and *error set) for
// anything else or a wave kind without a path.
std::optional<AudioOutputConfig> parseAudioOutput(std::string_view text,
                                                  std::string* error = nullptr);

// Chooses the output for the next open. False (with *error) when the device is open, or when the
// kind needs a backend configuration other than the one OpenAL Soft has already read in this
// process (only Loopback can follow another kind).
bool setAudioOutput(const AudioOutputConfig& config, std::string* error = nullptr);
// The output the next open uses (or the open device uses): the one set, else the environment's,
// else Null under CI, else System. An unreadable VELTO_AUDIO_OUTPUT logs once and is ignored.
AudioOutputConfig audioOutput();

class AudioOutput {
public:
    static AudioOutput& shared();

    // Opens the device and a context with no attributes (once; later calls answer the same) and
    // makes the context current for the process. False when there is no device: the text of
    // lastError() says why ("no audio device could be opened (system)"...). The media volume is
    // applied to the new context.
    bool open();
    bool isOpen() const;
    // Deletes the context and closes the device (tests, process end). Every source and buffer made
    // on the context must have been deleted first. A Loopback WAV file is finished.
    void close();

    ALCdevice* device() const;
    ALCcontext* context() const;
    AudioOutputKind kind() const;          // of the open device, else of audioOutput()
    int sampleRate() const;                // the device's mixing rate (ALC_FREQUENCY); 0 when closed
    std::string deviceName() const;
    std::string lastError() const;

    // Stops and restarts the device's mixing (alcDevicePauseSOFT / alcDeviceResumeSOFT): while
    // paused no source advances. On the loopback device renderFrames() gives silence meanwhile
    // and the sources go on where they stopped after resume(). No effect when closed.
    void pause();
    void resume();
    bool paused() const;

    // --- Loopback --------------------------------------------------------------------------
    // Mixes exactly frames sample frames (silence while paused) and appends them to memory and/or
    // the WAV file. Returns the frames rendered: 0 unless the loopback device is open.
    size_t renderFrames(size_t frames);
    // Renders the samples of d at the loopback rate, carrying the fraction of a frame over to the
    // next call, so that rendering each frame's duration keeps the total at rate x elapsed time.
    size_t renderDuration(std::chrono::nanoseconds d);
    // Every frame rendered since open (or clearRendered()), interleaved.
    std::vector<int16_t> renderedSamples() const;
    uint64_t renderedFrames() const;  // since open, not reset by clearRendered()
    void clearRendered();
    int loopbackChannels() const;

    struct State;  // private to the implementation

private:
    friend bool setAudioOutput(const AudioOutputConfig&, std::string*);
    friend AudioOutputConfig audioOutput();
    friend void setMediaVolume(float);
    AudioOutput() = default;
    mutable std::mutex mutex_;
    State* state_ = nullptr;  // lives for the process
};

// The process-wide media volume over all output, 0..1 (1 at start; out-of-range values are
// clamped, NaN ignored): the listener gain of the shared context, kept while it is closed and
// applied when it opens.
float mediaVolume();
void setMediaVolume(float volume);

}  // namespace velto::port
