#pragma once
// Network: the runtime's one entry point for HTTP and resource loading. Script bindings, the
// entry-page loader and the fs transfers hand it a RequestInfo and a NetworkListener; it asks the
// resource cache whether a local copy answers, and otherwise runs an HttpTask over a platform
// HTTP session (HttpRequest_oc_impl) whose delegate calls arrive on one serial queue. Every
// listener call is a closure posted to the main-thread list of the async task pool and run by
// the frame's drain; synchronous requests block the caller on a condition variable. The player
// context owns it and calls start, pauseAll, resumeAll and cancelAll.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "port/dispatch/serial_queue.h"
#include "runtime/core/files/file_holds.h"
#include "runtime/web/http/cache_bound.h"
#include "runtime/web/http/http_session.h"
#include "runtime/web/http/http_task.h"
#include "runtime/web/http/request_info.h"
#include "runtime/web/http/resource_cache.h"

namespace velto {

class NativeContext;
class Network;

// What every caller of the network manager implements. Network owns it from submit on and
// deletes it after the final callback (onSuccess, onSuccessData, onError, onTimeout or
// onAbort); all calls run on the main thread.
class NetworkListener {
public:
    virtual ~NetworkListener() = default;
    // Types 0 and 1: the body is in the file at path.
    virtual void onSuccess(const std::string& url, const std::string& path) = 0;
    // Other types: the body in memory (valid for the call only).
    virtual void onSuccessData(const std::string& url, const uint8_t* data, uint64_t length,
                               bool rawData) = 0;
    // The result record {"url","path","code"}.
    virtual void onError(const std::string& record) = 0;
    virtual void onTimeout(const std::string& record) = 0;
    // Asynchronous requests only; at most once, before the final callback.
    virtual void onHeader(const std::string& headersJson, int32_t status) = 0;
    // Asynchronous file-bound transfers only.
    virtual void onProgress(int64_t loaded, int64_t total) {}
    virtual void onAbort() = 0;
};

// The sink Network gives each task: it owns the task's listener and turns the task's calls
// (on the delegate queue) into closures for the main thread, or, for a synchronous request,
// wakes the waiting caller.
class NetworkTaskCallback final : public IUrlTaskCallback {
public:
    struct Link;
    NetworkTaskCallback(bool async, std::shared_ptr<Link> link,
                        std::unique_ptr<NetworkListener> listener);
    ~NetworkTaskCallback() override;

    void onHeader(const std::string& json, int32_t status) override;
    void saveHeaders(const std::string& cachePath, const HttpResponseHeader& headers,
                     int32_t status) override;
    void onProgress(int64_t loaded, int64_t total) override;
    void onComplete(int32_t status, HttpTask* task) override;

    bool async() const { return async_; }
    NetworkListener* listener() const { return listener_.get(); }
    void setSerial(uint64_t serial) { serial_ = serial; }
    // A synchronous request's header as the transfer reported it (on the transfer's thread,
    // before the waiting caller wakes); the caller hands it to the listener.
    bool takeHeldHeader(std::string& json, int32_t& status);

private:
    bool async_;
    bool headerHeld_ = false;
    std::string heldJson_;
    int32_t heldStatus_ = 0;
    std::shared_ptr<Link> link_;
    std::unique_ptr<NetworkListener> listener_;
    uint64_t serial_ = 0;
};

// The started tasks and their session drivers (not the tasks themselves: Network owns those).
class HttpTaskRegistry {
public:
    HttpTaskRegistry() = default;
    ~HttpTaskRegistry();
    HttpTaskRegistry(const HttpTaskRegistry&) = delete;
    HttpTaskRegistry& operator=(const HttpTaskRegistry&) = delete;

    // Enables starting; a new delegate queue replaces the previous one.
    void enable();
    bool enabled() const { return enabled_; }
    // False (nothing started) while disabled.
    bool startTask(HttpTask* task);
    // Drops the task's driver (cleaned, so that it reaches the task no more).
    void remove(HttpTask* task);
    void pauseAll();
    void resumeAll();
    // Disables; every driver cancelled and cleaned.
    void cancelAll();

    size_t taskCount() const { return tasks_.size(); }
    size_t pausedCount() const { return paused_.size(); }
    const std::shared_ptr<port::SerialQueue>& queue() const { return queue_; }

private:
    void launch(std::unique_ptr<HttpRequestHolder>& holder, HttpTask* task);

    bool enabled_ = false;
    std::unordered_map<HttpTask*, std::unique_ptr<HttpRequestHolder>> tasks_;
    std::set<HttpRequestHolder*> paused_;
    std::shared_ptr<port::SerialQueue> queue_;
};

class Network {
public:
    // The id submit returns for requests that did not go to the network as asynchronous ones.
    static constexpr uint32_t kNoRequestId = 0xFFFFFFFFu;
    // Answers whether the line was taken (the board is shown); a line not taken goes to the
    // logger, so network failures are never lost.
    using FpsLogSink = std::function<bool(std::string_view text, int type)>;

    // Reads "runtime.mode" for the cache, "defaultTimeout" (milliseconds), "cacheLimitMB" and
    // "bodyInMemoryLimitMB". context may be null (tests); it is kept for the services that reach
    // the Network through it.
    explicit Network(NativeContext* context);
    // Cancels everything without callbacks.
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Preload folder from "preloadPath"; the cache folder's temporaries of killed transfers
    // removed and the folder held to its bound (CacheBound, on its own thread: the first loads
    // do not wait for it); starting enabled. In runtime mode 2 the package's own origin
    // (http://localhost, at port 80 alone) is answered by the process from then until the Network
    // goes: what the package holds from the cache, anything else 404, so that nothing the page
    // asks of that origin reaches whatever listens on the machine. Other ports of localhost are
    // other origins and go out as any URL does.
    void start();
    // The work directory is another folder now (a page that a redirect brought from another
    // origin works in its own origin's): the bound covers that folder's copies from here on, and
    // a pass as at start removes what transfers of a killed run left there, counts the copies
    // and, over the bound, reduces them. answered, a copy in the new folder that a loader has
    // still to read (the page moved there), is held as an answered copy.
    void workFolderChanged(const std::string& answered = {});

    // Take ownership of both. submitAsync returns the request id when the request went to the
    // network, else kNoRequestId. submitSync returns after the listener's final callback.
    uint32_t submitAsync(std::unique_ptr<RequestInfo> request,
                         std::unique_ptr<NetworkListener> listener);
    void submitSync(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkListener> listener);
    uint32_t submit(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkListener> listener,
                    bool async);

    // Ends a running or paused request with onAbort; unknown, finished and cache-answered ids
    // do nothing.
    void abortRequest(uint32_t id);
    // Delivers a final status or restarts a redirected task. Main thread.
    void complete(int32_t status, HttpTask* task, NetworkListener* listener);

    void pauseAll();
    void resumeAll();
    // Every task freed without callbacks; nothing already posted reaches a listener; requests
    // made afterwards never start (synchronous ones get onError at once).
    void cancelAll();

    // The per-frame hook of the network module (nothing to do).
    void update() {}

    // Where the "Network Error"/"Network Timeout" lines go (the FPS board's log, type 2); without
    // a sink, or when it does not take a line, the logger.
    void setFpsLogSink(FpsLogSink sink) { fpsLog_ = std::move(sink); }

    ResourceCache& cache() { return *cache_; }
    HttpTaskRegistry& registry() { return *registry_; }
    NativeContext* context() const { return context_; }
    uint32_t defaultTimeout() const { return defaultTimeout_; }
    // The bound on a body held whole in memory, in bytes.
    int64_t memoryBodyBound() const { return memoryBodyBound_; }
    // The bound on a body read from its file (downloads, the resource request's short form).
    int64_t fileBodyBound() const { return fileBodyBound_; }
    // For tests: a smaller bound than the product's, for the requests submitted from now on, so
    // that showing where a body stops does not take writing hundreds of megabytes.
    void setFileBodyBoundForTesting(int64_t bytes) { fileBodyBound_ = bytes; }
    CacheBound& cacheBound() { return cacheBound_; }
    // A pass of the cache folder's bound, on the bound's thread, keeping every copy in use: open
    // or mapped in the process, held (the file of every load not yet finished, and of every
    // loader that has still to read its body), or answered to a load since the last pass. Runs
    // by itself when finished downloads pass the bound; the copies it removed are forgotten by
    // the cache on the main thread afterwards.
    // atStart: the pass a start makes (a killed run's temporaries removed, the folders reduced
    // only when over the bound itself).
    void reduceCache(bool atStart = false);
    // No pass of the bound is queued or under way, and what the last one removed has been
    // forgotten on the main thread. A pass that ends over the bound's target because of copies
    // held is followed by another once one of them is let go; one that ends over the bound with
    // copies it kept only because they had just been answered, by another at once.
    bool cacheBoundSettled() const { return boundPending_->load() == 0; }
    // Tasks alive (started, waiting for a posted completion, or answered by the cache).
    size_t liveTaskCount() const { return tasks_.size(); }
    HttpTask* findTask(uint64_t serial) const;

private:
    friend class NetworkTaskCallback;
    void fpsLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Cache lookup and validators for the task's (new) URL; true when a local file answers.
    // The conditional headers are read only when a transfer follows.
    bool consultCache(HttpTask* task, bool transferFollows);
    bool restartRedirected(HttpTask* task);
    // A copy of the cache folder handed to a load; counted against the bound when newly written.
    void delivered(const std::string& path, bool written);
    // What the bound's thread does at the end of a pass: the copies removed go to the main
    // thread, where the cache forgets them.
    CacheBound::Done boundDone(bool atStart, std::shared_ptr<std::vector<FileHold>> held = nullptr);
    // Asks for a pass once one of the copies a pass kept over its target is let go: at once when
    // one of refused (kept by a hold) is held no more; of answered (kept for their answer), only
    // those still held are watched. Any thread.
    static FileHoldWatch keptCopiesWatch(std::weak_ptr<NetworkTaskCallback::Link> weak,
                                         std::shared_ptr<std::atomic<int>> pending,
                                         const std::vector<std::string>& refused,
                                         const std::vector<std::string>& answered);
    void waitFor(HttpTask* task);
    void freeTask(HttpTask* task);
    // Every task freed without callbacks; the folders their copies would have had go.
    void clearTasks();
    // The cache file a task's transfer made its temporary (and maybe its folders) for; "" for
    // one that made none.
    static std::string madeFolderFor(const HttpTask& task);
    // The folders made for path go when no file is there (main thread, where transfers make them).
    static void releaseFolders(const std::string& path);

    std::unique_ptr<ResourceCache> cache_;
    NativeContext* context_;
    std::unique_ptr<HttpTaskRegistry> registry_;
    std::condition_variable wakeUp_;
    std::mutex lock_;
    uint32_t defaultTimeout_ = 0;
    int64_t memoryBodyBound_;
    int64_t fileBodyBound_ = HttpRequest_oc_impl::kDownloadBodyBound;
    CacheBound cacheBound_;
    // Copies answered since the last pass of the bound began, each held until that pass or the
    // next one has ended.
    std::map<std::string, FileHold> delivered_;
    // The file of each live task (by serial), held from its lookup until the task is freed.
    std::unordered_map<uint64_t, FileHold> holds_;
    // Passes of the bound whose outcome has not reached the main thread (and a pass that the
    // release of a kept copy asked for, until it is queued).
    std::shared_ptr<std::atomic<int>> boundPending_ = std::make_shared<std::atomic<int>>(0);
    // Armed when the last pass ended over its target because of copies held (by a loader, a live
    // task): the first of them let go asks for a pass, which can bring the folder down now.
    // Cancelled when a pass is queued, which ends with its own look.
    FileHoldWatch keptRelease_;
    FpsLogSink fpsLog_;
    std::unordered_map<uint64_t, std::unique_ptr<HttpTask>> tasks_;
    std::shared_ptr<NetworkTaskCallback::Link> link_;
    bool answersPackageOrigin_ = false;
};

}  // namespace velto
