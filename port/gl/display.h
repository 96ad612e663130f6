#pragma once
// The process's one EGL display (Mesa, no window system: a display of its own on an EGL device,
// else the surfaceless platform's) and the driver's size limits. Contexts and drawables of port/gl
// initialise it on first use; the layers above ask it whether GL can run at all and how large a
// texture or renderbuffer may be.
#include <string>

namespace velto::port::gl {

// Initialises EGL once (thread-safe); false with the reason when no OpenGL ES 2 context can be
// had. The display is terminated when the process exits.
bool available(std::string* error = nullptr);

// The driver's GL_RENDERER and GL_VERSION strings ("" when unavailable).
std::string rendererName();
std::string versionString();

// What the driver allows, read once from a probe context (0 when unavailable).
int driverMaxTextureSize();
int driverMaxRenderbufferSize();

// What the rest of the system must respect: the driver's limit, or the cap when one is set.
int maxTextureSize();
int maxRenderbufferSize();

// Lowers both limits to cap pixels (0 removes the cap), so tests can reach size-limit paths with
// small images. A cap above the driver's limit has no effect.
void setSizeCap(int cap);
int sizeCap();

class ScopedSizeCap {
public:
    explicit ScopedSizeCap(int cap) : previous_(sizeCap()) { setSizeCap(cap); }
    ~ScopedSizeCap() { setSizeCap(previous_); }
    ScopedSizeCap(const ScopedSizeCap&) = delete;
    ScopedSizeCap& operator=(const ScopedSizeCap&) = delete;

private:
    int previous_;
};

}  // namespace velto::port::gl
