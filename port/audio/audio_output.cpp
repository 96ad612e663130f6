/*
 * Chooses where OpenAL Soft sends its sound, opens and closes that device, and for the loopback
 * output mixes on request into memory or a WAV file. The choice comes from setAudioOutput, else
 * from the environment, and open() turns it into a device and a current context. OpenAL Soft reads
 * its drivers once per process, so the first open() fixes the backend for later ones, and only
 * loopback can follow any of them. One mutex guards the shared state, while the media volume is an
 * atomic that open() applies to each new context.
 */
#include "port/audio/audio_output.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velto::port {

namespace {

// The media volume lives outside the output's state so that it can be read without its lock.
std::atomic<float> gMediaVolume{1.0f};

// Empty, "0" and "false" count as unset, compared exactly: "False" still counts as set.
bool ciSet() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string_view value(ci);
    return !value.empty() && value != "0" && value != "false";
}

// Writes the lowest byte first whatever the machine's own order: 48000 (0xBB80) in 4 bytes comes
// out as 80 BB 00 00.
void putLe(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xff), f);
}

}  // namespace

const char* audioOutputKindName(AudioOutputKind kind) {
    switch (kind) {
        case AudioOutputKind::System: return "system";
        case AudioOutputKind::Null: return "null";
        case AudioOutputKind::WaveFile: return "wave";
        case AudioOutputKind::Loopback: return "loopback";
    }
    return "?";
}

// Splits at the first colon only, so a path may hold more of them: "wave:a:b.wav" gives the path
// "a:b.wav". On failure the result is empty and the reason goes to error, if given.
std::optional<AudioOutputConfig> parseAudioOutput(std::string_view text, std::string* error) {
    AudioOutputConfig config;
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::string_view path =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    // Kept apart from an empty path, so that "null:" is refused although nothing follows its
    // colon.
    const bool hasPath = colon != std::string_view::npos;
    auto fail = [&](std::string why) -> std::optional<AudioOutputConfig> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (name == "system" && !hasPath) {
        config.kind = AudioOutputKind::System;
    } else if (name == "null" && !hasPath) {
        config.kind = AudioOutputKind::Null;
    } else if (name == "wave") {
        if (path.empty()) return fail("the wave output needs a file: \"wave:<path>\"");
        config.kind = AudioOutputKind::WaveFile;
        config.wavePath = std::string(path);
    } else if (name == "loopback") {
        config.kind = AudioOutputKind::Loopback;
        config.wavePath = std::string(path);
    } else {
        return fail("unknown audio output \"" + std::string(text) +
                    "\" (system, null, wave:<path>, loopback or loopback:<path>)");
    }
    // configureBackend writes the path as one line of a configuration file, where a line break
    // would end the value and start another setting.
    if (config.wavePath.find_first_of("\n\r") != std::string::npos)
        return fail("the audio output's file name holds a line break");
    return config;
}

struct AudioOutput::State {
    std::optional<AudioOutputConfig> chosen;  // by setAudioOutput
    // The backend configuration OpenAL Soft has read (set when this process first called it).
    std::optional<AudioOutputKind> backendKind;
    // A later wave output must name this same path, because the backend goes on using the file it
    // was configured with.
    std::string backendWavePath;
    // configFrom also runs for plain queries, so without this flag a bad variable would be
    // reported at each of them.
    bool envWarned = false;

    AudioOutputConfig openConfig;  // of the open device
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool paused = false;
    std::string lastError;

    // Loopback.
    std::vector<int16_t> memory;
    uint64_t renderedFrames = 0;
    std::FILE* wav = nullptr;
    uint64_t wavDataBytes = 0;
    // Sum of the durations asked of renderDuration since open(); durationFrames is that sum in
    // whole frames. Keeping both stops rounding losses from adding up.
    std::chrono::nanoseconds durationTotal{0};
    uint64_t durationFrames = 0;
    std::vector<int16_t> scratch;
};

AudioOutput& AudioOutput::shared() {
    // Never deleted, so no destructor runs at exit and late callers still find a valid object. The
    // static's initialiser runs once even when threads race to it.
    static AudioOutput* output = [] {
        auto* o = new AudioOutput();
        o->state_ = new State();
        return o;
    }();
    return *output;
}

// Reads the environment each time (a test or `velto run` may set it before the first open).
static AudioOutputConfig configFrom(AudioOutput::State& s) {
    // An explicit choice beats the environment. A variable that does not parse falls through to
    // the default below, as if it were unset.
    if (s.chosen) return *s.chosen;
    if (const char* env = std::getenv("VELTO_AUDIO_OUTPUT"); env && *env) {
        std::string why;
        if (auto parsed = parseAudioOutput(env, &why)) return *parsed;
        if (!s.envWarned) {
            s.envWarned = true;
            std::fprintf(stderr, "velto: VELTO_AUDIO_OUTPUT ignored: %s\n", why.c_str());
        }
    }
    AudioOutputConfig config;
    config.kind = ciSet() ? AudioOutputKind::Null : AudioOutputKind::System;
    return config;
}

// Before the first open() anything is accepted. After a null one, null and loopback pass but
// system and wave do not; after a wave one, wave passes only with the same path.
static bool backendAccepts(const AudioOutput::State& s, const AudioOutputConfig& c) {
    if (c.kind == AudioOutputKind::Loopback || !s.backendKind) return true;
    if (*s.backendKind != c.kind) return false;
    return c.kind != AudioOutputKind::WaveFile || c.wavePath == s.backendWavePath;
}

// Only records the choice; the next open() acts on it. A refused call leaves the earlier choice in
// place.
bool setAudioOutput(const AudioOutputConfig& config, std::string* error) {
    AudioOutput& output = AudioOutput::shared();
    std::lock_guard lock(output.mutex_);
    AudioOutput::State& s = *output.state_;
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (s.device) return fail("the audio output is open; close it first");
    if (config.kind == AudioOutputKind::WaveFile && config.wavePath.empty())
        return fail("the wave output needs a file");
    if (config.kind == AudioOutputKind::Loopback &&
        (config.loopbackRate <= 0 || config.loopbackChannels < 1 || config.loopbackChannels > 2))
        return fail("the loopback output needs a rate above 0 and 1 or 2 channels");
    if (!backendAccepts(s, config))
        return fail(std::string("OpenAL has already read its configuration for the ") +
                    audioOutputKindName(*s.backendKind) +
                    " output in this process; only a loopback output can follow it");
    s.chosen = config;
    return true;
}

// While closed, this gives what open() would use now, so it can change with the environment.
AudioOutputConfig audioOutput() {
    AudioOutput& output = AudioOutput::shared();
    std::lock_guard lock(output.mutex_);
    if (output.state_->device) return output.state_->openConfig;
    return configFrom(*output.state_);
}

namespace {

// Sets the environment OpenAL Soft reads on its first call: the drivers, and for the wave writer
// a configuration file naming its output. Returns "" or the reason it could not.
std::string configureBackend(const AudioOutputConfig& c) {
    // The environment stays untouched here, so the user's own OpenAL Soft settings apply.
    if (c.kind == AudioOutputKind::System) return {};
    if (c.kind != AudioOutputKind::WaveFile) {
        // The null backend, also for loopback output, which needs none: no probing of sound cards.
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        return {};
    }
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return "no temporary folder for the wave output's configuration";
    // The process id keeps processes running at once from overwriting each other's file.
    // removeBackendFile builds the same name again, so the two must change together.
    const auto conf = dir / ("velto-openal-" + std::to_string(::getpid()) + ".conf");
    {
        // Leaving this block closes the stream, which puts the buffered text in the file before
        // OpenAL Soft reads it.
        std::ofstream out(conf, std::ios::trunc);
        out << "[general]\ndrivers=wave\n[wave]\nfile=" << c.wavePath << "\n";
        if (!out) return "cannot write " + conf.string();
    }
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
    return {};
}

// Called once the device has been opened, when the configuration has been read. Errors are
// ignored, as a leftover file does not affect the sound.
void removeBackendFile() {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::filesystem::remove(dir / ("velto-openal-" + std::to_string(::getpid()) + ".conf"), ec);
}

// Writes the 44-byte header over the start of the file, then returns to the end so that the next
// samples are appended. It can therefore run again whenever the data has grown.
void writeWavHeader(std::FILE* f, int rate, int channels, uint64_t dataBytes) {
    // The RIFF size is 36 more than the data size and must also fit 32 bits, so the data size
    // stops at 4294967259.
    const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes, 0xffffffffu - 36));
    std::fseek(f, 0, SEEK_SET);
    std::fwrite("RIFF", 1, 4, f);
    putLe(f, 36 + data, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    putLe(f, 16, 4);
    putLe(f, 1, 2);  // PCM
    putLe(f, uint32_t(channels), 2);
    putLe(f, uint32_t(rate), 4);
    putLe(f, uint32_t(rate * channels * 2), 4);
    putLe(f, uint32_t(channels * 2), 2);
    putLe(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    putLe(f, data, 4);
    std::fseek(f, 0, SEEK_END);
}

}  // namespace

bool AudioOutput::open() {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    // Opening twice is harmless: the device stays as it is, even if the environment has changed
    // since.
    if (s.device) return s.context != nullptr;
    const AudioOutputConfig c = configFrom(s);
    if (!backendAccepts(s, c)) {
        s.lastError = std::string("OpenAL has already read its configuration for the ") +
                      audioOutputKindName(*s.backendKind) + " output in this process";
        return false;
    }
    // Must come before the first OpenAL call, which reads these settings. The kind is recorded
    // even if the device then fails to open, since the settings have been read by then.
    if (!s.backendKind) {
        if (std::string why = configureBackend(c); !why.empty()) {
            s.lastError = why;
            return false;
        }
        // Loopback is recorded as null because configureBackend selected the null driver for it. A
        // later system or wave output is then refused.
        s.backendKind = c.kind == AudioOutputKind::Loopback ? AudioOutputKind::Null : c.kind;
        s.backendWavePath = c.kind == AudioOutputKind::WaveFile ? c.wavePath : std::string{};
    }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    if (c.kind == AudioOutputKind::Loopback) {
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!device) {
            s.lastError = "the loopback audio device could not be opened";
            return false;
        }
        const ALCint channels = c.loopbackChannels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT;
        if (!alcIsRenderFormatSupportedSOFT(device, c.loopbackRate, channels, ALC_SHORT_SOFT)) {
            alcCloseDevice(device);
            s.lastError = "the loopback audio device cannot render " +
                          std::to_string(c.loopbackRate) + " Hz 16-bit output";
            return false;
        }
        // A loopback context has no hardware to take a format from, so the attributes state it.
        // The final 0 ends the list.
        const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, channels, ALC_FORMAT_TYPE_SOFT,
                                ALC_SHORT_SOFT, ALC_FREQUENCY, c.loopbackRate, 0};
        context = alcCreateContext(device, attrs);
    } else {
        device = alcOpenDevice(nullptr);
        if (c.kind == AudioOutputKind::WaveFile) removeBackendFile();
        if (!device) {
            s.lastError = std::string("no audio device could be opened (") +
                          audioOutputKindName(c.kind) +
                          (c.kind == AudioOutputKind::WaveFile ? ": " + c.wavePath : "") + ")";
            return false;
        }
        context = alcCreateContext(device, nullptr);
    }
    // The error code is read before the device is closed, as it belongs to that device.
    if (!context || !alcMakeContextCurrent(context)) {
        s.lastError = "the audio context could not be created (ALC error " +
                      std::to_string(alcGetError(device)) + ")";
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    // State is filled in only after everything has succeeded, so a failed open() leaves the output
    // closed.
    s.device = device;
    s.context = context;
    s.openConfig = c;
    s.paused = false;
    s.lastError.clear();
    // Samples and counts of an earlier loopback survive close() and are dropped only here.
    s.memory.clear();
    s.renderedFrames = 0;
    s.durationTotal = std::chrono::nanoseconds{0};
    s.durationFrames = 0;
    // A file that cannot be created does not fail open(): rendering goes on without it, and
    // lastError tells why.
    if (c.kind == AudioOutputKind::Loopback && !c.wavePath.empty()) {
        s.wav = std::fopen(c.wavePath.c_str(), "wb+");
        s.wavDataBytes = 0;
        if (s.wav) writeWavHeader(s.wav, c.loopbackRate, c.loopbackChannels, 0);
        else s.lastError = "cannot write " + c.wavePath;
    }
    // The gain belongs to the context, so a volume set while closed takes effect here.
    alListenerf(AL_GAIN, gMediaVolume.load());
    return true;
}

bool AudioOutput::isOpen() const {
    std::lock_guard lock(mutex_);
    return state_->context != nullptr;
}

void AudioOutput::close() {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (!s.device) return;
    // The order matters: a context must not be current when destroyed, and a device cannot be
    // closed while it has contexts.
    alcMakeContextCurrent(nullptr);
    if (s.context) alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
    s.paused = false;
    if (s.wav) {
        writeWavHeader(s.wav, s.openConfig.loopbackRate, s.openConfig.loopbackChannels,
                       s.wavDataBytes);
        std::fclose(s.wav);
        s.wav = nullptr;
    }
}

// The lock covers only reading the pointer; close() makes it invalid, so callers must not keep it
// past that.
ALCdevice* AudioOutput::device() const {
    std::lock_guard lock(mutex_);
    return state_->device;
}

ALCcontext* AudioOutput::context() const {
    std::lock_guard lock(mutex_);
    return state_->context;
}

AudioOutputKind AudioOutput::kind() const {
    std::lock_guard lock(mutex_);
    return state_->device ? state_->openConfig.kind : configFrom(*state_).kind;
}

// The rate the device really mixes at, which for system output may differ from any sound's own
// rate; 0 while closed.
int AudioOutput::sampleRate() const {
    std::lock_guard lock(mutex_);
    if (!state_->device) return 0;
    ALCint rate = 0;
    alcGetIntegerv(state_->device, ALC_FREQUENCY, 1, &rate);
    return rate;
}

std::string AudioOutput::deviceName() const {
    std::lock_guard lock(mutex_);
    if (!state_->device) return {};
    const ALCchar* name = alcGetString(state_->device, ALC_DEVICE_SPECIFIER);
    return name ? name : "";
}

std::string AudioOutput::lastError() const {
    std::lock_guard lock(mutex_);
    return state_->lastError;
}

void AudioOutput::pause() {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (!s.device || s.paused) return;
    s.paused = true;
    // The loopback device mixes only when asked; renderFrames() gives silence while paused.
    if (s.openConfig.kind != AudioOutputKind::Loopback) alcDevicePauseSOFT(s.device);
}

void AudioOutput::resume() {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (!s.device || !s.paused) return;
    s.paused = false;
    if (s.openConfig.kind != AudioOutputKind::Loopback) alcDeviceResumeSOFT(s.device);
}

bool AudioOutput::paused() const {
    std::lock_guard lock(mutex_);
    return state_->paused;
}

// Mixes in pieces of at most 4096 frames to bound the scratch buffer: 10000 frames become 4096,
// 4096 and 1808. Returns 0 unless a loopback device is open.
size_t AudioOutput::renderFrames(size_t frames) {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (!s.device || s.openConfig.kind != AudioOutputKind::Loopback || frames == 0) return 0;
    const int channels = s.openConfig.loopbackChannels;
    constexpr size_t kChunk = 4096;
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(kChunk, frames - done);
        // Zeroed each time, so a paused output yields silence while its frames still count.
        s.scratch.assign(n * size_t(channels), 0);
        if (!s.paused) alcRenderSamplesSOFT(s.device, s.scratch.data(), ALCsizei(n));
        if (s.openConfig.keepInMemory)
            s.memory.insert(s.memory.end(), s.scratch.begin(), s.scratch.end());
        if (s.wav) {
            // WAV is little-endian, as are the machines this runs on.
            std::fwrite(s.scratch.data(), sizeof(int16_t), s.scratch.size(), s.wav);
            s.wavDataBytes += s.scratch.size() * sizeof(int16_t);
        }
        done += n;
    }
    s.renderedFrames += frames;
    if (s.wav) {
        // Brought up to date after each call, so the file is readable even if close() never runs.
        writeWavHeader(s.wav, s.openConfig.loopbackRate, channels, s.wavDataBytes);
        std::fflush(s.wav);
    }
    return frames;
}

size_t AudioOutput::renderDuration(std::chrono::nanoseconds d) {
    size_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        State& s = *state_;
        if (!s.device || s.openConfig.kind != AudioOutputKind::Loopback || d.count() <= 0)
            return 0;
        // Frames come from the running total, not from d alone. At 22050 Hz, 10 ms is 220.5
        // frames: the first call gives 220, the second reaches 441 and gives 221.
        s.durationTotal += d;
        // 128 bits, because nanoseconds times 48000 would overflow 64 signed bits after about 53
        // hours.
        const auto target = uint64_t((__int128)s.durationTotal.count() *
                                     s.openConfig.loopbackRate / 1000000000);
        frames = size_t(target - s.durationFrames);
        s.durationFrames = target;
    }
    // Called outside the block above, since renderFrames takes the lock itself.
    return renderFrames(frames);
}

std::vector<int16_t> AudioOutput::renderedSamples() const {
    std::lock_guard lock(mutex_);
    return state_->memory;
}

// Counts frames since open(), paused ones included; clearRendered does not reset it.
uint64_t AudioOutput::renderedFrames() const {
    std::lock_guard lock(mutex_);
    return state_->renderedFrames;
}

void AudioOutput::clearRendered() {
    std::lock_guard lock(mutex_);
    state_->memory.clear();
}

// Still answers after close(), which keeps openConfig, so samples left in memory can be split into
// channels.
int AudioOutput::loopbackChannels() const {
    std::lock_guard lock(mutex_);
    return state_->openConfig.kind == AudioOutputKind::Loopback
               ? state_->openConfig.loopbackChannels
               : 0;
}

float mediaVolume() { return gMediaVolume.load(); }

void setMediaVolume(float volume) {
    // NaN would pass through clamp unchanged, as its comparisons are all false.
    if (std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    AudioOutput& output = AudioOutput::shared();
    // Holding the lock keeps the stored volume and the context's gain in step with an open() on
    // another thread.
    std::lock_guard lock(output.mutex_);
    gMediaVolume.store(volume);
    if (output.state_->context) alListenerf(AL_GAIN, volume);
}

}  // namespace velto::port
