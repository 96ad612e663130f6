#pragma once
// OpenGL ES 2 contexts grouped into share groups, and the calling thread's current context: what
// the screen GL context, WebGL and the video player create and make current. Built on surfaceless
// EGL contexts (display.h); nothing is drawn to a window surface, all drawing goes to FBOs.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velto::port {

class EglContext;

// Objects made in one context of a share group (textures, buffers, renderbuffers, shaders,
// programs) are visible in every context of the group. The group lives while any of its
// contexts or drawables does.
class ShareGroup {
public:
    ~ShareGroup();
    ShareGroup(const ShareGroup&) = delete;
    ShareGroup& operator=(const ShareGroup&) = delete;

    uint64_t id() const { return id_; }

    // Runs work with a context of this group current on the calling thread: the thread's own
    // current context when it belongs to the group, otherwise the group's private context for
    // the duration (the thread's current context is put back afterwards). Owners of shared
    // objects use it to delete them from wherever they are destroyed.
    bool withContext(const std::function<void()>& work, std::string* error = nullptr);

private:
    friend class EglContext;
    ShareGroup() = default;

    uint64_t id_ = 0;
    void* root_ = nullptr;  // the EGLContext every member shares with
    std::mutex rootMutex_;  // the private context is current on one thread at a time
};

class EglContext {
public:
    // A context in a new share group, or in the group of shareGroupOf. nullptr with the reason
    // when GL is unavailable or the driver refuses.
    static std::shared_ptr<EglContext> create(const EglContext* shareGroupOf = nullptr,
                                             std::string* error = nullptr);
    static std::shared_ptr<EglContext> create(const std::shared_ptr<ShareGroup>& group,
                                             std::string* error = nullptr);

    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    const std::shared_ptr<ShareGroup>& shareGroup() const { return group_; }
    bool sharesWith(const EglContext& other) const { return group_ == other.group_; }

    // Makes context current on the calling thread (nullptr clears). The thread keeps a reference
    // while it is current, so a current context outlives its other owners. A context can be
    // current on one thread at a time: making it current on a second thread fails.
    static bool makeCurrent(std::shared_ptr<EglContext> context, std::string* error = nullptr);
    // The calling thread's current context, or nullptr.
    static EglContext* current();
    bool isCurrent() const { return current() == this; }

private:
    friend class ShareGroup;
    friend class CurrentBinding;
    EglContext() = default;

    std::shared_ptr<ShareGroup> group_;
    void* context_ = nullptr;  // EGLContext
};

// What is current on the calling thread as EGL itself sees it: one of our contexts, a context
// the host made and bound with EGL directly (a foreign binding), or none. Code that must hand
// the thread back to the host as it found it saves the binding first and restores it after.
class CurrentBinding {
public:
    // Also brings the thread's record in line with EGL: when the host bound or unbound a context
    // behind our back, our stale record is dropped, so the next makeCurrent binds for real.
    static CurrentBinding save();
    // Binds the saved context again (ours through EglContext::makeCurrent, a foreign one with
    // EGL, leaving our record empty).
    bool restore(std::string* error = nullptr) const;

    EglContext* context() const { return ours_.get(); }
    bool isForeign() const { return eglContext_ != nullptr && !ours_; }
    bool isNone() const { return eglContext_ == nullptr; }
    bool operator==(const CurrentBinding& other) const;

private:
    std::shared_ptr<EglContext> ours_;
    void* display_ = nullptr;
    void* draw_ = nullptr;
    void* read_ = nullptr;
    void* eglContext_ = nullptr;
};

}  // namespace velto::port
