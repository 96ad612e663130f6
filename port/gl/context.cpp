#include "port/gl/context.h"

#include <atomic>

#include "port/gl/egl.h"

namespace velto::port {

namespace {

// The thread's current context. Releasing it when the thread ends lets EGL free the thread's
// state and the context be destroyed by its last owner.
struct CurrentSlot {
    std::shared_ptr<EglContext> context;
    bool usedEgl = false;

    ~CurrentSlot() {
        if (!usedEgl) return;
        if (const auto* egl = gl::detail::eglDisplay()) {
            eglMakeCurrent(egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        context.reset();
        eglReleaseThread();
    }
};

thread_local CurrentSlot tCurrent;

std::atomic<uint64_t> gNextGroupId{1};

EGLContext createEglContext(const gl::detail::EglDisplay& egl, EGLContext shareWith,
                            std::string* error) {
    // Mesa hands back a newer ES version for a version-2 request; callers keep to ES 2.
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext context = eglCreateContext(egl.display, egl.config, shareWith, attributes);
    if (context == EGL_NO_CONTEXT && error) {
        *error = "cannot create an OpenGL ES 2 context: " + gl::detail::eglErrorText();
    }
    return context;
}

bool bind(EGLDisplay display, EGLContext context, std::string* error) {
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return true;
    if (error) *error = "cannot make the context current: " + gl::detail::eglErrorText();
    return false;
}

}  // namespace

ShareGroup::~ShareGroup() {
    if (const auto* egl = gl::detail::eglDisplay(); egl && root_) {
        eglDestroyContext(egl->display, static_cast<EGLContext>(root_));
    }
}

bool ShareGroup::withContext(const std::function<void()>& work, std::string* error) {
    EglContext* mine = tCurrent.context.get();
    if (mine && mine->shareGroup().get() == this) {
        work();
        return true;
    }
    const auto* egl = gl::detail::eglDisplay(error);
    if (!egl) return false;
    std::lock_guard lock(rootMutex_);
    tCurrent.usedEgl = true;
    if (!bind(egl->display, static_cast<EGLContext>(root_), error)) return false;
    work();
    EGLContext back = mine ? static_cast<EGLContext>(mine->context_) : EGL_NO_CONTEXT;
    return bind(egl->display, back, error);
}

std::shared_ptr<EglContext> EglContext::create(const EglContext* shareGroupOf, std::string* error) {
    if (shareGroupOf) return create(shareGroupOf->group_, error);
    const auto* egl = gl::detail::eglDisplay(error);
    if (!egl) return nullptr;
    tCurrent.usedEgl = true;
    EGLContext root = createEglContext(*egl, EGL_NO_CONTEXT, error);
    if (root == EGL_NO_CONTEXT) return nullptr;
    std::shared_ptr<ShareGroup> group(new ShareGroup);
    group->id_ = gNextGroupId.fetch_add(1);
    group->root_ = root;
    return create(group, error);
}

std::shared_ptr<EglContext> EglContext::create(const std::shared_ptr<ShareGroup>& group,
                                             std::string* error) {
    if (!group) return create(static_cast<const EglContext*>(nullptr), error);
    const auto* egl = gl::detail::eglDisplay(error);
    if (!egl) return nullptr;
    tCurrent.usedEgl = true;
    EGLContext context = createEglContext(*egl, static_cast<EGLContext>(group->root_), error);
    if (context == EGL_NO_CONTEXT) return nullptr;
    std::shared_ptr<EglContext> result(new EglContext);
    result->group_ = group;
    result->context_ = context;
    return result;
}

EglContext::~EglContext() {
    // Never current anywhere by now: a thread holds a reference while it is.
    if (const auto* egl = gl::detail::eglDisplay(); egl && context_) {
        eglDestroyContext(egl->display, static_cast<EGLContext>(context_));
    }
}

bool EglContext::makeCurrent(std::shared_ptr<EglContext> context, std::string* error) {
    if (context == tCurrent.context) return true;
    const auto* egl = gl::detail::eglDisplay(error);
    if (!egl) return false;
    tCurrent.usedEgl = true;
    EGLContext handle = context ? static_cast<EGLContext>(context->context_) : EGL_NO_CONTEXT;
    if (!bind(egl->display, handle, error)) return false;
    // The previous context may die here if the thread held its last reference.
    tCurrent.context = std::move(context);
    return true;
}

EglContext* EglContext::current() { return tCurrent.context.get(); }

CurrentBinding CurrentBinding::save() {
    CurrentBinding b;
    EGLContext now = eglGetCurrentContext();
    EglContext* recorded = tCurrent.context.get();
    if (now == EGL_NO_CONTEXT) {
        // Unbound behind our back (or nothing bound): nothing of ours is current.
        if (recorded) tCurrent.context.reset();
        return b;
    }
    b.eglContext_ = now;
    if (recorded && recorded->context_ == now) {
        b.ours_ = tCurrent.context;
        return b;
    }
    b.display_ = eglGetCurrentDisplay();
    b.draw_ = eglGetCurrentSurface(EGL_DRAW);
    b.read_ = eglGetCurrentSurface(EGL_READ);
    if (recorded) tCurrent.context.reset();  // stale: the host's context is bound instead
    return b;
}

bool CurrentBinding::restore(std::string* error) const {
    if (ours_ || isNone()) return EglContext::makeCurrent(ours_, error);
    if (!eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(draw_),
                        static_cast<EGLSurface>(read_), static_cast<EGLContext>(eglContext_))) {
        if (error) *error = "cannot bind the saved context again: " + gl::detail::eglErrorText();
        return false;
    }
    // The previous context of ours may die here if the thread held its last reference; it is
    // no longer current, so that is safe.
    tCurrent.context.reset();
    return true;
}

bool CurrentBinding::operator==(const CurrentBinding& other) const {
    return ours_ == other.ours_ && eglContext_ == other.eglContext_ && draw_ == other.draw_ &&
           read_ == other.read_;
}

}  // namespace velto::port
