#include "runtime/web/http/network.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "port/net/url_session.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/logger.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/printf_buffer.h"

namespace velto {

struct NetworkTaskCallback::Link {
    Network* network;
};

namespace {

// Runs fn on the main thread with the task of serial, unless the Network or the task is gone
// by then (cancelAll, shutdown): a posted closure never reaches a freed task.
void postForTask(const std::shared_ptr<NetworkTaskCallback::Link>& link, uint64_t serial,
                 std::function<void(Network&, HttpTask&)> fn) {
    std::weak_ptr<NetworkTaskCallback::Link> weak = link;
    AsyncTaskPool::postToMainThread([weak, serial, fn = std::move(fn)] {
        auto l = weak.lock();
        if (!l || !l->network) return;
        HttpTask* task = l->network->findTask(serial);
        if (task) fn(*l->network, *task);
    });
}

NetworkListener* listenerOf(HttpTask* task) {
    auto* cb = static_cast<NetworkTaskCallback*>(task->callback());
    return cb ? cb->listener() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NetworkTaskCallback

NetworkTaskCallback::NetworkTaskCallback(bool async, std::shared_ptr<Link> link,
                                         std::unique_ptr<NetworkListener> listener)
    : async_(async), link_(std::move(link)), listener_(std::move(listener)) {}

NetworkTaskCallback::~NetworkTaskCallback() = default;

void NetworkTaskCallback::onHeader(const std::string& json, int32_t status) {
    if (!async_) {
        // The caller waits on the main thread; it passes the header on before the final call.
        heldJson_ = json;
        heldStatus_ = status;
        headerHeld_ = true;
        return;
    }
    postForTask(link_, serial_, [json, status](Network&, HttpTask& task) {
        if (auto* l = listenerOf(&task)) l->onHeader(json, status);
    });
}

bool NetworkTaskCallback::takeHeldHeader(std::string& json, int32_t& status) {
    if (!headerHeld_) return false;
    headerHeld_ = false;
    json = std::move(heldJson_);
    status = heldStatus_;
    return true;
}

void NetworkTaskCallback::saveHeaders(const std::string& cachePath,
                                      const HttpResponseHeader& headers, int32_t status) {
    ResourceCache::writeHeaders(cachePath, headers, status);
}

void NetworkTaskCallback::onProgress(int64_t loaded, int64_t total) {
    if (!async_) return;
    postForTask(link_, serial_, [loaded, total](Network&, HttpTask& task) {
        if (auto* l = listenerOf(&task)) l->onProgress(loaded, total);
    });
}

void NetworkTaskCallback::onComplete(int32_t status, HttpTask* task) {
    if (async_) {
        postForTask(link_, serial_, [status](Network& network, HttpTask& t) {
            network.complete(status, &t, listenerOf(&t));
        });
        return;
    }
    Network* network = link_->network;
    {
        std::lock_guard lock(network->lock_);
        task->waiting = false;
    }
    network->wakeUp_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// HttpTaskRegistry

HttpTaskRegistry::~HttpTaskRegistry() { cancelAll(); }

void HttpTaskRegistry::enable() {
    enabled_ = true;
    queue_ = std::make_shared<port::SerialQueue>("velto.http");
}

bool HttpTaskRegistry::startTask(HttpTask* task) {
    if (!enabled_) return false;
    auto& holder = tasks_[task];
    if (holder) {
        // A restarted task: the previous attempt's driver goes first.
        paused_.erase(holder.get());
        holder.reset();
    }
    holder = std::make_unique<HttpRequestHolder>();
    launch(holder, task);
    return true;
}

void HttpTaskRegistry::launch(std::unique_ptr<HttpRequestHolder>& holder, HttpTask* task) {
    if (!task->prepare(holder.get())) {
        // The file the request names cannot be made: it fails, and the file stays as it is.
        task->onComplete(kCompletionFailed);
        return;
    }
    holder->impl = std::make_unique<HttpRequest_oc_impl>();
    holder->impl->download(task, queue_);
}

void HttpTaskRegistry::remove(HttpTask* task) {
    auto it = tasks_.find(task);
    if (it == tasks_.end()) return;
    paused_.erase(it->second.get());
    task->setHolder(nullptr);
    tasks_.erase(it);  // the holder cleans its driver
}

void HttpTaskRegistry::pauseAll() {
    for (auto& [task, holder] : tasks_) {
        if (!holder || !holder->impl) continue;
        holder->impl->pause();
        paused_.insert(holder.get());
    }
}

void HttpTaskRegistry::resumeAll() {
    for (HttpRequestHolder* holder : paused_) {
        if (holder->impl) holder->impl->resume();
    }
    paused_.clear();
}

void HttpTaskRegistry::cancelAll() {
    enabled_ = false;
    for (auto& [task, holder] : tasks_) {
        if (holder && holder->impl) holder->impl->cancel();
        task->setHolder(nullptr);
    }
    paused_.clear();
    tasks_.clear();
}

// ---------------------------------------------------------------------------------------------
// Network

namespace {

// A size option in MiB; 0 or less gives fallback.
int64_t megabytesOption(const char* key, int64_t fallback) {
    const int64_t mb = RuntimeOptions::getInt(key, 0);
    return mb > 0 ? mb << 20 : fallback;
}

}  // namespace

Network::Network(NativeContext* context)
    : cache_(std::make_unique<ResourceCache>(
          RuntimeOptions::getInt(option_keys::kRuntimeMode, 0))),
      context_(context),
      registry_(std::make_unique<HttpTaskRegistry>()),
      memoryBodyBound_(megabytesOption(option_keys::kBodyInMemoryLimitMB, HttpRequest_oc_impl::kMemoryBodyBound)),
      cacheBound_(megabytesOption(option_keys::kCacheLimitMB, CacheBound::kDefaultBound)),
      link_(std::make_shared<NetworkTaskCallback::Link>(NetworkTaskCallback::Link{this})) {
    int32_t timeout = RuntimeOptions::getInt(option_keys::kDefaultTimeout, 0);
    defaultTimeout_ = timeout > 0 ? static_cast<uint32_t>(timeout) : 0;
    nativeLog(LogDebug, "Network defaultTimeout: %u", defaultTimeout_);
}

namespace {

// The package's own origin in runtime mode 2 (its index page is http://localhost/index.html).
// Only that origin: another port of the host is another origin (a development server, a local
// service), which the page reaches as any URL.
constexpr char kPackageOrigin[] = "http://localhost";

}  // namespace

Network::~Network() {
    if (answersPackageOrigin_) port::setLocalOriginHandler(kPackageOrigin, {});
    link_->network = nullptr;
    registry_->cancelAll();
    clearTasks();
}

void Network::start() {
    cache_->setPreloadPath(RuntimeOptions::get(option_keys::kPreloadPath, ""));
    cacheBound_.setFolders(ResourceCache::copyFolders());
    if (!registry_->enabled() && !cacheBound_.folders().empty()) {
        // Temporaries that no transfer of this run holds are a killed run's.
        boundPending_->fetch_add(1);
        cacheBound_.startInBackground(boundDone(true));
    }
    if (cache_->mode() == 2 && !answersPackageOrigin_) {
        // The cache answers every file the package holds before a request is made; a request
        // that gets this far asks for a file the package lacks.
        answersPackageOrigin_ = port::setLocalOriginHandler(kPackageOrigin, [](const port::UrlRequest&) {
            port::LocalAnswer answer;
            answer.statusCode = 404;
            return answer;
        });
    }
    registry_->enable();
}

void Network::workFolderChanged(const std::string& answered) {
    std::vector<std::string> folders = ResourceCache::copyFolders();
    if (folders == cacheBound_.folders()) return;
    cacheBound_.setFolders(std::move(folders));
    if (cacheBound_.folders().empty()) return;
    // Held as any copy answered: its reader opens it after this pass has begun.
    delivered(answered, false);
    reduceCache(true);
}

void Network::reduceCache(bool atStart) {
    // The live tasks' files are held; what was answered is held too, from its answer until a pass
    // that began after it has ended (this one), for a loader that opens its file later without
    // holding it. What is answered while this pass runs is held until the next one ends.
    std::set<std::string> keep;
    auto answered = std::make_shared<std::vector<FileHold>>();
    for (auto& [path, hold] : delivered_) {
        keep.insert(path);
        answered->push_back(std::move(hold));
    }
    delivered_.clear();
    // This pass ends with its own look at what it kept.
    keptRelease_.cancel();
    boundPending_->fetch_add(1);
    if (atStart)
        cacheBound_.startInBackground(boundDone(true, std::move(answered)), std::move(keep));
    else
        cacheBound_.reduceInBackground(std::move(keep), boundDone(false, std::move(answered)));
}

CacheBound::Done Network::boundDone(bool atStart, std::shared_ptr<std::vector<FileHold>> held) {
    // Counts the pass as pending until its closure has run on the main thread, or gone unrun
    // (no task pool, or the pool went first).
    struct Outcome {
        Outcome(std::shared_ptr<std::atomic<int>> p, std::vector<std::string> r, FileHoldWatch w, bool f)
            : pending(std::move(p)), removed(std::move(r)), watch(std::move(w)), followUp(f) {}
        ~Outcome() { pending->fetch_sub(1); }
        Outcome(const Outcome&) = delete;
        Outcome& operator=(const Outcome&) = delete;
        std::shared_ptr<std::atomic<int>> pending;
        std::vector<std::string> removed;
        FileHoldWatch watch;
        bool followUp;
    };
    std::weak_ptr<NetworkTaskCallback::Link> weak = link_;
    // held is let go as the pass ends, or with the closure when the pass will not run.
    return [weak, pending = boundPending_, atStart, bound = cacheBound_.bound(),
            held = std::move(held)](const CacheBound::Pass& pass) {
        if (atStart) {
            nativeLog(LogDebug, "cache: %lld bytes in %lld files (bound %lld), %lld temporaries removed",
                      (long long)pass.bytes, (long long)pass.files, (long long)bound,
                      (long long)pass.removedTemporaries);
        }
        // The copies answered before the pass are let go now that it has ended. Of the copies it
        // kept over its target, one a hold refused, let go since, asks for a pass at once; one it
        // kept because it was answered is watched while something else holds it. When the pass
        // ended over the bound itself and one kept for its answer alone is free now, another pass
        // follows at once: no download may come to make one due (a page's last loads, all
        // answered in one frame), and the folder would stay over its bound for the rest of the
        // run. Under the bound, such copies wait for the pass the next downloads make due:
        // following every pass with another would walk the folder twice as often while a page
        // loads.
        std::vector<std::string> refused, answered;
        {
            std::set<std::string> names;
            if (held) {
                for (const FileHold& hold : *held) names.insert(hold.path());
                held->clear();
            }
            for (const std::string& path : pass.keptHeld) (names.count(path) ? answered : refused).push_back(path);
        }
        const bool followUp = pass.bytes > bound && std::any_of(answered.begin(), answered.end(), [](const std::string& p) {
                                  return !FileHolds::isHeld(p);
                              });
        FileHoldWatch watch;
        if (!followUp && (!refused.empty() || !answered.empty()))
            watch = keptCopiesWatch(weak, pending, refused, answered);
        auto outcome = std::make_shared<Outcome>(pending, pass.removed, std::move(watch), followUp);
        AsyncTaskPool::postToMainThread([weak, outcome] {
            auto l = weak.lock();
            if (!l || !l->network) return;
            Network& network = *l->network;
            network.cache().forget(outcome->removed);
            // Downloads that finished while the pass ran may have passed the bound again.
            if (network.cacheBound_.add(0) || (outcome->followUp && !network.cacheBound_.busy())) {
                network.reduceCache();
            } else if (!network.cacheBound_.busy()) {
                network.keptRelease_ = std::move(outcome->watch);
            }
        });
    };
}

FileHoldWatch Network::keptCopiesWatch(std::weak_ptr<NetworkTaskCallback::Link> weak,
                                       std::shared_ptr<std::atomic<int>> pending,
                                       const std::vector<std::string>& refused,
                                       const std::vector<std::string>& answered) {
    // Its pass counts as pending from the release until it is queued.
    return FileHoldWatch(refused, answered, [weak = std::move(weak), pending = std::move(pending)] {
        pending->fetch_add(1);
        struct Queued {
            explicit Queued(std::shared_ptr<std::atomic<int>> p) : pending(std::move(p)) {}
            ~Queued() { pending->fetch_sub(1); }
            Queued(const Queued&) = delete;
            Queued& operator=(const Queued&) = delete;
            std::shared_ptr<std::atomic<int>> pending;
        };
        AsyncTaskPool::postToMainThread([weak, queued = std::make_shared<Queued>(pending)] {
            auto l = weak.lock();
            if (!l || !l->network) return;
            // A pass under way ends with its own look at what it kept.
            if (!l->network->cacheBound_.busy()) l->network->reduceCache();
        });
    });
}

void Network::delivered(const std::string& path, bool written) {
    if (path.empty()) return;
    const auto& folders = cacheBound_.folders();
    const bool ours = std::any_of(folders.begin(), folders.end(),
                                  [&](const std::string& f) { return path.compare(0, f.size(), f) == 0; });
    if (!ours) return;
    if (!delivered_.count(path)) delivered_.emplace(path, FileHold(path));
    if (!written) return;
    // The body and its side file, and a folder that may have been made for them: more than the
    // disk took when the folder was there, which only brings the next pass nearer.
    const int64_t bytes = CacheBound::bytesOnDisk(path) + CacheBound::bytesOnDisk(path + "#header") + 4096;
    if (cacheBound_.add(bytes)) reduceCache();
}

uint32_t Network::submitAsync(std::unique_ptr<RequestInfo> request,
                              std::unique_ptr<NetworkListener> listener) {
    return submit(std::move(request), std::move(listener), true);
}

void Network::submitSync(std::unique_ptr<RequestInfo> request,
                         std::unique_ptr<NetworkListener> listener) {
    submit(std::move(request), std::move(listener), false);
}

HttpTask* Network::findTask(uint64_t serial) const {
    auto it = tasks_.find(serial);
    return it == tasks_.end() ? nullptr : it->second.get();
}

void Network::freeTask(HttpTask* task) {
    registry_->remove(task);
    holds_.erase(task->serial());
    const std::string path = madeFolderFor(*task);
    tasks_.erase(task->serial());
    if (!path.empty()) releaseFolders(path);
}

std::string Network::madeFolderFor(const HttpTask& task) {
    // A temporary was made (or tried) for the cache's copy: the folders above it may have been
    // made with it.
    const RequestInfo& r = task.request();
    if (task.tempPath().empty() || !r.savePath.empty() || !r.isFileBound()) return {};
    return task.filePath();
}

void Network::releaseFolders(const std::string& path) {
    // Nothing stays for an answer that left no file: a failed, aborted or redirected transfer's
    // folders, which the cache folder's bound would count and could never remove.
    if (!IOSPlatform::isRegularFile(path)) ResourceCache::removeEmptyFoldersAbove(path);
}

void Network::fpsLog(const char* format, ...) {
    PrintfBuffer text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    if (!fpsLog_ || !fpsLog_(text.view(), 2)) nativeLog(LogWarning, "%s", text.c_str());
}

bool Network::consultCache(HttpTask* task, bool transferFollows) {
    RequestInfo& r = task->request();
    if (!r.savePath.empty() || !r.isFileBound()) return false;
    CacheLookupResult found;
    if (!cache_->lookup(r.url, &found)) return false;
    // The task's file stays until the task is freed, after its final call, whatever the bound's
    // pass does meanwhile. A copy the pass removed before it was held is a miss.
    holds_[task->serial()] = FileHold(found.path);
    if (found.code == ResourceCache::kFreshCopy && !IOSPlatform::isRegularFile(found.path)) {
        cache_->forget({found.path});
        cache_->lookup(r.url, &found);
        // A second lookup may name another file (the run's own copy of an answer that is none).
        if (found.path != holds_[task->serial()].path()) holds_[task->serial()] = FileHold(found.path);
    }
    const bool local = found.code != ResourceCache::kNoCopy;
    task->setValidators(found.path, transferFollows || !local);
    if (found.code == ResourceCache::kFreshCopy) delivered(found.path, false);
    return local;
}

uint32_t Network::submit(std::unique_ptr<RequestInfo> request,
                         std::unique_ptr<NetworkListener> listener, bool async) {
    if (!request) request = std::make_unique<RequestInfo>();
    if (request->timeout == 0) request->timeout = defaultTimeout_;
    request->bodyBound = HttpRequest_oc_impl::bodyBoundFor(*request, memoryBodyBound_, fileBodyBound_);
    auto callback = std::make_unique<NetworkTaskCallback>(async, link_, std::move(listener));
    NetworkTaskCallback* cb = callback.get();
    auto owned = std::make_unique<HttpTask>(std::move(request), std::move(callback));
    HttpTask* task = owned.get();
    cb->setSerial(task->serial());
    tasks_.emplace(task->serial(), std::move(owned));

    if (!registry_->enabled()) {
        // Stopped (or not started): asynchronous requests vanish; a synchronous caller must not
        // wait for ever, so it hears an error.
        if (!async) complete(kCompletionFailed, task, cb->listener());
        else freeTask(task);
        return kNoRequestId;
    }

    task->request().url = cache_->resolveUrl(task->request().url);

    if (consultCache(task, false)) {
        if (async) {
            postForTask(link_, task->serial(), [](Network& network, HttpTask& t) {
                if (auto* l = listenerOf(&t)) {
                    l->onHeader(network.cache().getHeadersJson(t.request().url), 200);
                }
                network.complete(kCompletionFinished, &t, listenerOf(&t));
            });
        } else {
            // As the asynchronous answer does: the cached headers with status 200 first.
            if (auto* l = cb->listener()) l->onHeader(cache_->getHeadersJson(task->request().url), 200);
            complete(kCompletionFinished, task, cb->listener());
        }
        return kNoRequestId;
    }

    if (async) {
        uint32_t id = task->id();
        registry_->startTask(task);
        // A launch that failed at once has posted its completion; the id still names the task
        // until that runs.
        return id;
    }

    while (true) {
        {
            std::lock_guard lock(lock_);
            task->waiting = true;
        }
        registry_->startTask(task);
        waitFor(task);
        int32_t status = task->completionStatus();
        std::string headerJson;
        int32_t headerStatus = 0;
        const bool header = cb->takeHeldHeader(headerJson, headerStatus);
        if (status == kCompletionRedirected && restartRedirected(task)) continue;
        if (header && status == kCompletionFinished) {
            if (auto* l = cb->listener()) l->onHeader(headerJson, headerStatus);
        }
        complete(status == kCompletionRedirected ? kCompletionFailed : status, task, cb->listener());
        return kNoRequestId;
    }
}

void Network::waitFor(HttpTask* task) {
    std::unique_lock lock(lock_);
    wakeUp_.wait(lock, [task] { return !task->waiting; });
}

// The redirected request goes to the network again (the cache's answer is not used), unless it
// has been redirected too often.
bool Network::restartRedirected(HttpTask* task) {
    if (++task->redirects > HttpTask::kMaxRedirects) {
        nativeLog(LogWarning, "too many redirects: %s", task->request().url.c_str());
        // The last answer was one more redirect, not the resource's: the load fails as a
        // transfer does, with no status.
        task->endWithoutAnswer("more than " + std::to_string(HttpTask::kMaxRedirects) + " redirects");
        return false;
    }
    const std::string left = madeFolderFor(*task);
    consultCache(task, true);
    if (!left.empty() && left != task->filePath()) releaseFolders(left);
    return true;
}

void Network::complete(int32_t status, HttpTask* task, NetworkListener* listener) {
    RequestInfo& r = task->request();
    if (status == kCompletionRedirected) {
        if (restartRedirected(task) && registry_->startTask(task)) return;
        status = kCompletionFailed;
    }
    const std::string url = r.url;
    // A body the cache folder could not take arrived in memory; its loaders read files, so it
    // answers from a file of the run's own.
    std::string bodyPath = task->filePath();
    if (status == kCompletionFinished && r.isFileBound() && task->bodyInMemory()) {
        std::string why;
        if (!cache_->keepUncached(url, task->body(), task->headers(), task->status(), &bodyPath, &why)) {
            task->setFailureCause("the body could not be kept: " + why);
            status = kCompletionFailed;
        }
    }
    switch (status) {
        case kCompletionFinished:
            if (task->status() >= 400) {
                fpsLog("Network Error: %s Response Code: %ld", url.c_str(), long(task->status()));
            }
            if (r.isFileBound()) {
                if (!task->bodyInMemory() && r.savePath.empty())
                    cache_->noteDelivered(url, bodyPath, task->headers(), task->status());
                if (listener) listener->onSuccess(url, bodyPath);
                if (r.savePath.empty() && !task->bodyInMemory()) delivered(bodyPath, task->status() != 304);
            } else if (listener) {
                const auto& body = task->body();
                listener->onSuccessData(url, body.data(), body.size(), r.rawData);
            }
            break;
        case kCompletionTimedOut:
            fpsLog("Network Timeout: %s", url.c_str());
            if (listener) {
                listener->onTimeout(
                    makeDownloadResultJson(url, task->filePath(), task->status(), task->failureCause()));
            }
            break;
        case kCompletionAborted:
            if (listener) listener->onAbort();
            break;
        default:
            // The status is the response's: a body cut short still says 200, so the cause follows.
            if (task->failureCause().empty()) {
                fpsLog("Network Error: %s Response Code: %ld", url.c_str(), long(task->status()));
            } else {
                fpsLog("Network Error: %s Response Code: %ld (%s)", url.c_str(), long(task->status()),
                       task->failureCause().c_str());
            }
            if (listener) {
                listener->onError(
                    makeDownloadResultJson(url, task->filePath(), task->status(), task->failureCause()));
            }
            break;
    }
    freeTask(task);
}

void Network::abortRequest(uint32_t id) {
    // The id table holds live tasks only; the map check keeps another Network's tasks out.
    auto* task = HttpTask::requestIds().getAs<HttpTask>(id);
    if (!task || findTask(task->serial()) != task) return;
    HttpRequestHolder* holder = task->holder();
    if (holder && holder->impl) holder->impl->abort();
}

void Network::pauseAll() { registry_->pauseAll(); }
void Network::resumeAll() { registry_->resumeAll(); }

void Network::cancelAll() {
    registry_->cancelAll();
    holds_.clear();
    clearTasks();
    cache_->reset();
}

void Network::clearTasks() {
    std::vector<std::string> paths;
    for (const auto& [serial, task] : tasks_) paths.push_back(madeFolderFor(*task));
    tasks_.clear();  // their temporaries go with them
    for (const std::string& path : paths)
        if (!path.empty()) releaseFolders(path);
}

}  // namespace velto
