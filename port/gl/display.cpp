/*
 * Opens the EGL display that contexts and drawables share, on the first call that needs it, and
 * answers questions about the driver from what was read then. Calls pass through eglDisplay(),
 * which builds a static DisplayState: it picks a display, chooses a config and runs a probe
 * context to read strings and limits. A failure at any of these steps is stored as text and handed
 * to later callers, with no second try. At exit the display is terminated and a flag turns later
 * calls away. The size cap is separate state, applied on top of the driver's limits at each query.
 */
#include "port/gl/display.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "port/gl/egl.h"

namespace velto::port::gl {

namespace detail {

// eglGetError reports the calling thread's latest EGL call and resets the code to EGL_SUCCESS.
// Call this right after the failing call and once only, before any cleanup that itself uses EGL.
std::string eglErrorText() {
    EGLint code = eglGetError();
    switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "EGL error " + std::to_string(code);
    }
}

namespace {

// Set once the display is gone at exit, so that owners destroyed later skip EGL altogether.
std::atomic<bool> gTerminated{false};

// Matches whole names in a space-separated list, since one extension name can be the start of
// another. Looking for "EGL_EXT_device" in "EGL_EXT_device_base EGL_EXT_device", the first hit is
// followed by '_' and rejected, the second ends at the terminator and counts. A null list, as
// eglQueryString returns on failure, contains nothing.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        bool startOk = p == list || p[-1] == ' ';
        bool endOk = p[n] == ' ' || p[n] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

// Mesa loads its driver (swrast_dri.so and friends) at eglInitialize and unloads it at
// eglTerminate, taking with it the only pointers to caches the driver never frees; leak checkers
// then report them as lost. Keeping the driver mapped leaves them reachable until exit.
void pinDriverModules() {
    // Has to run after eglInitialize, when the driver is mapped.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && std::strstr(name, "_dri.so")) {
                // RTLD_NOLOAD finds the module only if it is already mapped, and RTLD_NODELETE
                // then marks it to stay. The handle is dropped on purpose, as nothing will close
                // it.
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // Zero continues the walk, so every matching module is pinned.
            return 0;
        },
        nullptr);
}

// Owns the display for the life of the process; the destructor runs at exit, after the main
// thread's current context (a thread_local) has been released.
class DisplayState {
public:
    DisplayState() { init(); }

    ~DisplayState() {
        // Set before anything is torn down, so that eglDisplay() stops giving out the display and
        // stops touching this object.
        gTerminated = true;
        if (egl_.display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(egl_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(egl_.display);
        eglReleaseThread();
    }

    // An empty error_ is the one sign of success. The pointer refers to a member of the static
    // instance, so it stays valid until exit.
    const EglDisplay* get(std::string* error) const {
        if (!error_.empty()) {
            if (error) *error = error_;
            return nullptr;
        }
        return &egl_;
    }

    // Written by probe() during construction and only read afterwards, so readers need no lock.
    std::string renderer, version;
    int maxTextureSize = 0;
    int maxRenderbufferSize = 0;

private:
    // Leaves the object in its failed state: reason recorded, display terminated and cleared so
    // the destructor has nothing left to release. The reason is built before the call, so
    // eglTerminate cannot overwrite the EGL error it quotes.
    void fail(std::string why) {
        error_ = "GL unavailable: " + std::move(why);
        if (egl_.display != EGL_NO_DISPLAY) eglTerminate(egl_.display);
        egl_.display = EGL_NO_DISPLAY;
    }

    // EGL hands every caller in the process the same display for the same platform and native
    // display, and eglTerminate is not counted: whoever terminates it ends it for everyone. The
    // web engine opens the surfaceless default display to probe the driver and then terminates
    // it, which left our contexts unbindable (EGL_BAD_DISPLAY). A display on an EGL device is
    // one nobody else in the process asks for, so it comes first: a hardware render node, as the
    // surfaceless platform would pick, then the software device (the only one when
    // LIBGL_ALWAYS_SOFTWARE asks for it).
    static EGLDisplay ownDeviceDisplay(const char* clientExtensions,
                                       PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay) {
        if (!hasExtension(clientExtensions, "EGL_EXT_platform_device") ||
            !hasExtension(clientExtensions, "EGL_EXT_device_enumeration")) {
            return EGL_NO_DISPLAY;
        }
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(
            eglGetProcAddress("eglQueryDevicesEXT"));
        auto queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
            eglGetProcAddress("eglQueryDeviceStringEXT"));
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (!queryDevices || !queryDeviceString || !queryDevices(16, devices, &count)) {
            return EGL_NO_DISPLAY;
        }
        // Unset, empty, "0" and "false" leave hardware allowed; any other value, such as "1",
        // restricts the choice to software devices.
        const char* force = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        const bool softwareOnly =
            force && *force && std::strcmp(force, "0") != 0 && std::strcmp(force, "false") != 0;
        std::vector<EGLDeviceEXT> candidates, software;
        for (EGLint i = 0; i < count; ++i) {
            if (hasExtension(queryDeviceString(devices[i], EGL_EXTENSIONS),
                             "EGL_MESA_device_software")) {
                // Software devices are set aside so they can be tried last. A device that is
                // neither software nor has a render node is left out.
                software.push_back(devices[i]);
            } else if (!softwareOnly &&
                       queryDeviceString(devices[i], EGL_DRM_RENDER_NODE_FILE_EXT)) {
                candidates.push_back(devices[i]);
            }
        }
        // With devices listed as software, GPU, the order tried becomes GPU, software.
        candidates.insert(candidates.end(), software.begin(), software.end());
        for (EGLDeviceEXT device : candidates) {
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
            EGLint major = 0, minor = 0;
            // A device whose driver will not start is no error here; the next candidate gets its
            // turn.
            if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) continue;
            if (hasExtension(eglQueryString(display, EGL_EXTENSIONS),
                             "EGL_KHR_surfaceless_context")) {
                // Returned already initialised, unlike the surfaceless display that init() has to
                // initialise itself.
                return display;
            }
            eglTerminate(display);
        }
        return EGL_NO_DISPLAY;
    }

    void init() {
        // Querying with EGL_NO_DISPLAY asks for the client extensions, which are known before any
        // display exists.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) return fail("eglGetPlatformDisplayEXT is missing");
        egl_.display = ownDeviceDisplay(clientExtensions, getPlatformDisplay);
        if (egl_.display == EGL_NO_DISPLAY) {
            if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
                return fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless); "
                            "install Mesa's EGL (libegl-mesa0)");
            }
            egl_.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                              nullptr);
            if (egl_.display == EGL_NO_DISPLAY) {
                return fail("no surfaceless display: " + eglErrorText());
            }
            EGLint major = 0, minor = 0;
            if (!eglInitialize(egl_.display, &major, &minor)) {
                // Cleared first so that fail() does not terminate a display that never
                // initialised.
                egl_.display = EGL_NO_DISPLAY;
                return fail("eglInitialize failed: " + eglErrorText() +
                            " (no Mesa driver; LIBGL_ALWAYS_SOFTWARE=1 forces llvmpipe)");
            }
        }
        pinDriverModules();
        const char* extensions = eglQueryString(egl_.display, EGL_EXTENSIONS);
        if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
            return fail("the display lacks EGL_KHR_surfaceless_context");
        }
        // The bound API is per-thread state. This covers the probe below; createEglContext binds
        // it again on whichever thread creates a context.
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("no OpenGL ES API: " + eglErrorText());

        if (hasExtension(extensions, "EGL_KHR_no_config_context") ||
            hasExtension(extensions, "EGL_MESA_configless_context")) {
            egl_.config = EGL_NO_CONFIG_KHR;
        } else {
            const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                     EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
            EGLint count = 0;
            // eglChooseConfig can succeed with no match, so the count is checked as well.
            if (!eglChooseConfig(egl_.display, wanted, &egl_.config, 1, &count) || count < 1) {
                return fail("no EGL config for OpenGL ES 2");
            }
        }
        probe();
    }

    // Reads the driver's strings and limits once, from a throwaway context.
    void probe() {
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context =
            eglCreateContext(egl_.display, egl_.config, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) {
            return fail("cannot create an OpenGL ES 2 context: " + eglErrorText());
        }
        // Initialisation happens on first use, possibly on a thread that already has a context
        // bound, so the binding is noted before the probe replaces it.
        EGLContext previousContext = eglGetCurrentContext();
        EGLDisplay previousDisplay = eglGetCurrentDisplay();
        if (!eglMakeCurrent(egl_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            // Taken before eglDestroyContext, which would replace the error code.
            std::string why = eglErrorText();
            eglDestroyContext(egl_.display, context);
            return fail("cannot make a surfaceless context current: " + why);
        }
        auto text = [](GLenum name) {
            // glGetString may return null, from which a std::string must not be built.
            const GLubyte* s = glGetString(name);
            return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
        };
        renderer = text(GL_RENDERER);
        version = text(GL_VERSION);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbufferSize);
        if (previousContext != EGL_NO_CONTEXT && previousDisplay != EGL_NO_DISPLAY) {
            eglMakeCurrent(previousDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, previousContext);
        } else {
            eglMakeCurrent(egl_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(egl_.display, context);
        // Both limits start at 0, so a query that wrote nothing is caught here too.
        if (maxTextureSize <= 0 || maxRenderbufferSize <= 0) {
            return fail("the driver reports no texture or renderbuffer size");
        }
    }

    EglDisplay egl_;
    std::string error_;
};

DisplayState& state() {
    // A function-local static is constructed once even when threads race for it; the others wait
    // until init() has finished.
    static DisplayState instance;
    return instance;
}

}  // namespace

const EglDisplay* eglDisplay(std::string* error) {
    // Checked before state(), because the static instance may already be destroyed by the time
    // late owners call this at exit.
    if (gTerminated) {
        if (error) *error = "GL unavailable: the display has been terminated";
        return nullptr;
    }
    return state().get(error);
}

}  // namespace detail

namespace {
std::atomic<int> gSizeCap{0};

// With a driver limit of 16384, a cap of 64 gives 64 and a cap of 32768 gives 16384. When GL is
// unavailable the limit is 0 and stays 0 whatever the cap.
int capped(int driverLimit) {
    int cap = gSizeCap.load(std::memory_order_relaxed);
    return cap > 0 ? std::min(cap, driverLimit) : driverLimit;
}
}  // namespace

bool available(std::string* error) { return detail::eglDisplay(error) != nullptr; }

// available() runs first, so initialisation is complete, and not yet undone, before the state is
// read.
std::string rendererName() { return available() ? detail::state().renderer : std::string(); }
std::string versionString() { return available() ? detail::state().version : std::string(); }

int driverMaxTextureSize() { return available() ? detail::state().maxTextureSize : 0; }
int driverMaxRenderbufferSize() { return available() ? detail::state().maxRenderbufferSize : 0; }

int maxTextureSize() { return capped(driverMaxTextureSize()); }
int maxRenderbufferSize() { return capped(driverMaxRenderbufferSize()); }

// Negative caps are stored as 0, so sizeCap() returns a value that can be passed back here
// unchanged, as ScopedSizeCap does.
void setSizeCap(int cap) { gSizeCap.store(cap > 0 ? cap : 0, std::memory_order_relaxed); }
int sizeCap() { return gSizeCap.load(std::memory_order_relaxed); }

}  // namespace velto::port::gl
