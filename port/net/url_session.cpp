// Sessions and tasks: the state a caller sees, and the delivery of the engine's events to the
// delegate on the session's queue. The libcurl side lives in url_engine.cpp.
#include "port/net/url_session.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "port/net/url_internal.h"

namespace velto::port {

using net_detail::Engine;
using net_detail::TaskPtr;

namespace {
// Shared by all sessions, so an id is unique in the process; the temporary names of local
// downloads depend on that.
std::atomic<uint64_t> gNextTaskId{1};
// Every session's activated tasks whose end is not yet delivered (see liveTaskCount()).
std::atomic<size_t> gLiveTasks{0};
}  // namespace

// A task counts from its first resume or cancel until its completion callbacks have returned. One
// that was created but never activated isn't counted.
size_t UrlSession::liveTaskCount() { return gLiveTasks.load(); }

// ---- delegate defaults ----------------------------------------------------------------------

bool UrlSessionDelegate::willPerformRedirection(UrlSessionTask&, const UrlResponse&,
                                                UrlRequest&) {
    // Without an override every redirect is followed, with the proposed request unchanged.
    return true;
}
UrlSessionDelegate::ResponseDisposition UrlSessionDelegate::didReceiveResponse(
    UrlSessionTask&, const UrlResponse&) {
    return ResponseDisposition::Allow;
}
void UrlSessionDelegate::didReceiveData(UrlSessionTask&, const char*, size_t) {}
void UrlSessionDelegate::didSendBodyData(UrlSessionTask&, int64_t, int64_t, int64_t) {}
void UrlSessionDelegate::didWriteData(UrlSessionTask&, int64_t, int64_t, int64_t) {}
// The file is removed as soon as this call returns, so an override must move or read it before
// returning.
void UrlSessionDelegate::didFinishDownloading(UrlSessionTask&, const std::string&) {}
void UrlSessionDelegate::didComplete(UrlSessionTask&, const std::optional<UrlError>&) {}
void UrlSessionDelegate::didBecomeInvalid(UrlSession&) {}

// ---- tasks ------------------------------------------------------------------------------------

UrlSessionTask::UrlSessionTask(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
UrlSessionTask::~UrlSessionTask() = default;

uint64_t UrlSessionTask::taskIdentifier() const { return impl_->id; }
UrlSessionTask::Kind UrlSessionTask::kind() const { return impl_->kind; }
// The task holds the session by shared_ptr, so this raw pointer stays valid as long as the task
// does.
UrlSession* UrlSessionTask::session() const { return impl_->session.get(); }

// The first resume starts the task and counts it; a later one, after suspend, only unpauses it. In
// any state but Suspended it does nothing. The choice is made under the lock and acted on after
// its release, so the engine is never called with the lock held.
void UrlSessionTask::resume() {
    auto self = shared_from_this();
    auto& s = impl_->session->impl();
    bool start = false, unpause = false, refuse = false;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->state != State::Suspended) return;
        if (!impl_->activated) {
            impl_->activated = true;
            // The session's lock is taken inside the task's. Everything that needs both must keep
            // this order or risk a deadlock.
            std::lock_guard slock(s.mutex);
            ++s.outstanding;
            ++gLiveTasks;
            // Read in the same hold of the lock that raises outstanding, so an invalidation falls
            // either wholly before this task, which is then refused, or wholly after it, and then
            // waits for its end.
            refuse = s.invalidated;
        } else {
            unpause = true;
        }
        if (refuse) {
            // A refused task is already counted, so it leaves through the cancel path: its
            // completion is what lowers both counters again.
            impl_->state = State::Canceling;
        } else {
            impl_->state = State::Running;
            start = !unpause;
        }
    }
    if (refuse) {
        Engine::instance().cancel(self);
    } else if (start) {
        // Looked up by the original URL, once, at the first start. A task with a local handler is
        // answered on the delegate queue and never started in the engine.
        if (auto local = net_detail::localHostHandlerFor(originalRequest().url)) {
            net_detail::answerLocally(self, std::move(local));
            return;
        }
        Engine::instance().start(self);
    } else if (unpause) {
        Engine::instance().unpause(self);
    }
}

void UrlSessionTask::suspend() {
    {
        std::lock_guard lock(impl_->mutex);
        // A task that was never started is already Suspended, so only a running one has anything
        // to pause.
        if (impl_->state != State::Running) return;
        impl_->state = State::Suspended;
    }
    // Events already on the delegate queue are still delivered, since delivery drops them only for
    // cancelled or completed tasks.
    Engine::instance().pause(shared_from_this());
}

void UrlSessionTask::cancel() {
    auto& s = impl_->session->impl();
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->state == State::Canceling || impl_->state == State::Completed) return;
        // A task cancelled before its first resume still gets a completion, so it is counted here;
        // otherwise deliverComplete would lower outstanding without a matching raise.
        if (!impl_->activated) {
            impl_->activated = true;
            std::lock_guard slock(s.mutex);
            ++s.outstanding;
            ++gLiveTasks;
        }
        // Set before the engine hears of it, so events already queued are dropped from this
        // moment, whenever the engine gets to the command.
        impl_->state = State::Canceling;
    }
    Engine::instance().cancel(shared_from_this());
}

void UrlSessionTask::cancelByProducingResumeData(
    std::function<void(std::optional<UrlResumeData>)> done) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->state == State::Canceling || impl_->state == State::Completed) {
            // Too late to keep anything; still answer, on the delegate queue as promised.
            if (done) {
                net_detail::post(shared_from_this(), [done] { done(std::nullopt); });
            }
            return;
        }
        // Only a download asks for resume data, but done is stored for every kind and is answered
        // when the task completes.
        impl_->wantResumeData = impl_->kind == Kind::Download;
        impl_->resumeDataDone = std::move(done);
    }
    // Called after the lock is released because cancel takes the same non-recursive mutex. If the
    // transfer completes in between, deliverComplete has already answered done and cancel returns
    // at once.
    cancel();
}

UrlSessionTask::State UrlSessionTask::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}
// Fixed at creation, so it needs no lock, unlike the current request below.
UrlRequest UrlSessionTask::originalRequest() const { return impl_->original; }
UrlRequest UrlSessionTask::currentRequest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current;
}
std::optional<UrlResponse> UrlSessionTask::response() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->response;
}
std::optional<UrlError> UrlSessionTask::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}
int64_t UrlSessionTask::countOfBytesReceived() const {
    std::lock_guard lock(impl_->mutex);
    // Advances when a piece is delivered on the delegate queue, not when it arrives from the
    // socket, so it can lag behind the transfer.
    return impl_->received;
}
int64_t UrlSessionTask::countOfBytesDecoded() const { return impl_->decodedBytes.load(); }
int64_t UrlSessionTask::countOfBytesExpectedToReceive() const {
    std::lock_guard lock(impl_->mutex);
    // Stays at -1 until a response has been delivered.
    return impl_->expectedReceive;
}
int64_t UrlSessionTask::countOfBytesSent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sent;
}
int64_t UrlSessionTask::countOfBytesExpectedToSend() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->expectedSend;
}

// ---- sessions ---------------------------------------------------------------------------------

UrlSession::UrlSession(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
UrlSession::~UrlSession() = default;

// Makes a session with its own serial queue when the caller passes none. The delegate is held
// strongly until the session has been invalidated and its last task has ended.
std::shared_ptr<UrlSession> UrlSession::create(UrlSessionConfiguration configuration,
                                               std::shared_ptr<UrlSessionDelegate> delegate,
                                               std::shared_ptr<SerialQueue> delegateQueue) {
    auto impl = std::make_shared<Impl>();
    impl->config = std::move(configuration);
    impl->delegate = std::move(delegate);
    impl->queue = delegateQueue ? std::move(delegateQueue)
                                : std::make_shared<SerialQueue>("com.velto.urlsession");
    auto session = std::make_shared<UrlSession>(impl);
    // Weak, because the session already owns impl and a strong pointer back would keep both alive
    // forever. Tasks and queued blocks lock it to hold the session while they need it.
    impl->self = session;
    return session;
}

UrlSession& UrlSession::shared() {
    // Lives as long as the process, like the platform's shared session.
    static auto* session = new std::shared_ptr<UrlSession>(create(UrlSessionConfiguration{}));
    return **session;
}

const UrlSessionConfiguration& UrlSession::configuration() const { return impl_->config; }
SerialQueue& UrlSession::delegateQueue() const { return *impl_->queue; }

namespace {

// Every kind of task is built here, in the Suspended state; the callers then fill in what their
// kind needs.
std::shared_ptr<UrlSessionTask> makeTask(UrlSession& session, UrlSessionTask::Kind kind,
                                         UrlRequest request) {
    auto impl = std::make_shared<UrlSessionTask::Impl>();
    impl->id = gNextTaskId.fetch_add(1);
    impl->kind = kind;
    // The task owns its session while the session lists its tasks weakly. So a session outlives
    // its tasks, and no cycle forms.
    impl->session = session.impl().self.lock();
    // Copied before the move on the next line; swapping the two would leave the original request
    // emptied.
    impl->original = request;
    impl->current = std::move(request);
    auto task = std::make_shared<UrlSessionTask>(impl);
    auto& s = session.impl();
    std::lock_guard lock(s.mutex);
    // Entries of destroyed tasks are swept each time a task is made, so the list doesn't grow with
    // every request of a long-lived session.
    std::erase_if(s.tasks, [](const auto& w) { return w.expired(); });
    s.tasks.push_back(task);
    return task;
}

}  // namespace

std::shared_ptr<UrlSessionTask> UrlSession::dataTask(UrlRequest request, DataCompletion completion) {
    auto task = makeTask(*this, UrlSessionTask::Kind::Data, std::move(request));
    // With a completion the body is gathered and handed over whole at the end; without one the
    // delegate gets it piece by piece.
    task->impl().dataDone = std::move(completion);
    return task;
}

std::shared_ptr<UrlSessionTask> UrlSession::downloadTask(UrlRequest request,
                                                         DownloadCompletion completion) {
    auto task = makeTask(*this, UrlSessionTask::Kind::Download, std::move(request));
    task->impl().downloadDone = std::move(completion);
    return task;
}

std::shared_ptr<UrlSessionTask> UrlSession::downloadTask(UrlResumeData resumeData,
                                                         DownloadCompletion completion) {
    UrlRequest request = resumeData.request;
    // Byte offsets start at 0, so with 1000 bytes on disk "bytes=1000-" asks for the first missing
    // byte onward.
    request.setValue("Range", "bytes=" + std::to_string(resumeData.bytesReceived) + "-");
    // If the resource no longer matches the validator, the server ignores the range and sends the
    // whole body, so old and new bytes aren't joined into one file.
    request.setValue("If-Range", resumeData.validator);
    auto task = makeTask(*this, UrlSessionTask::Kind::Download, std::move(request));
    task->impl().downloadDone = std::move(completion);
    // Moved last, because the request, the byte count and the validator are all read from it
    // above.
    task->impl().resumeFrom = std::move(resumeData);
    return task;
}

std::shared_ptr<UrlSessionTask> UrlSession::uploadTaskFromFile(UrlRequest request,
                                                               std::string path,
                                                               DataCompletion completion) {
    // The file is the only source of the body, so text the caller left in the request is dropped.
    request.body.clear();
    auto task = makeTask(*this, UrlSessionTask::Kind::Upload, std::move(request));
    task->impl().uploadPath = std::move(path);
    task->impl().bodyFromFile = true;
    task->impl().dataDone = std::move(completion);
    return task;
}

std::shared_ptr<UrlSessionTask> UrlSession::uploadTask(UrlRequest request, std::string body,
                                                       DataCompletion completion) {
    // Replaces any body the request already carried.
    request.body = std::move(body);
    auto task = makeTask(*this, UrlSessionTask::Kind::Upload, std::move(request));
    task->impl().dataDone = std::move(completion);
    return task;
}

namespace {

// On the delegate queue: the last word of an invalidated session, once no task is left.
void notifyInvalidIfDone(const std::shared_ptr<UrlSession>& session) {
    auto& s = session->impl();
    std::shared_ptr<UrlSessionDelegate> delegate;
    {
        std::lock_guard lock(s.mutex);
        // Checked once after invalidation and again after each completion; whichever finds nothing
        // outstanding goes on. With two tasks left at invalidation, the checks see 2, then 1, then
        // 0, and the third notifies.
        if (!s.invalidated || s.invalidNotified || s.outstanding > 0) return;
        s.invalidNotified = true;
        // The session gives up its reference here, which also breaks a cycle when the delegate
        // owns the session.
        delegate = std::move(s.delegate);
        s.delegate.reset();
    }
    // Called with the lock released, so the delegate can use session methods that take it.
    if (delegate) delegate->didBecomeInvalid(*session);
}

}  // namespace

void UrlSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->invalidated) return;
        // Tasks already activated run to their end; one resumed for the first time after this is
        // refused.
        impl_->invalidated = true;
    }
    auto self = impl_->self.lock();
    // Queued rather than run here, so the delegate hears of it on its own queue, after the events
    // already waiting there. The captured pointer keeps the session alive until then.
    if (self) impl_->queue->async([self] { notifyInvalidIfDone(self); });
}

void UrlSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<UrlSessionTask>> live;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->invalidated) return;
        impl_->invalidated = true;
        // Only collected under the lock. cancel takes the task's lock and may then want the
        // session's, so calling it from this loop would reverse the lock order used in resume.
        for (auto& w : impl_->tasks) {
            if (auto t = w.lock()) live.push_back(std::move(t));
        }
    }
    for (auto& t : live) {
        // Tasks never started stay as they are: they will refuse to start.
        bool activated;
        {
            // Released again before cancel, which locks the same mutex.
            std::lock_guard lock(t->impl().mutex);
            activated = t->impl().activated;
        }
        if (activated) t->cancel();
    }
    auto self = impl_->self.lock();
    if (self) impl_->queue->async([self] { notifyInvalidIfDone(self); });
}

bool UrlSession::isInvalidated() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->invalidated;
}

std::vector<std::shared_ptr<UrlSessionTask>> UrlSession::allTasks() const {
    // A task takes its own lock before the session's (resume): the session's list is copied
    // first and the tasks' states read after, so the two locks are never held the other way.
    std::vector<std::shared_ptr<UrlSessionTask>> tasks;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& w : impl_->tasks)
            if (auto t = w.lock()) tasks.push_back(std::move(t));
    }
    std::vector<std::shared_ptr<UrlSessionTask>> out;
    for (auto& t : tasks) {
        std::lock_guard tlock(t->impl().mutex);
        // Suspended tasks that were never resumed and tasks still being cancelled are listed; only
        // completed ones are left out.
        if (t->impl().state != UrlSessionTask::State::Completed) out.push_back(t);
    }
    return out;
}

// ---- delivery on the delegate queue ---------------------------------------------------------

namespace net_detail {

void post(const TaskPtr& task, std::function<void()> fn) {
    // One queue serves all of a session's tasks, so their callbacks run in the order posted,
    // whichever task they belong to.
    task->impl().session->impl().queue->async(std::move(fn));
}

namespace {
// True while a task still takes events: a cancelled task hears nothing more but its end.
bool live(UrlSessionTask::Impl& t) {
    // Reads state without locking: the caller must hold t.mutex.
    return t.state != UrlSessionTask::State::Canceling &&
           t.state != UrlSessionTask::State::Completed;
}
}  // namespace

// A cancelled task sends no decision back; the cancel already under way is what ends it.
void deliverRedirect(const TaskPtr& task, UrlResponse response, UrlRequest next) {
    auto& t = task->impl();
    {
        std::lock_guard lock(t.mutex);
        if (!live(t)) return;
    }
    bool follow = true;
    if (auto delegate = t.session->impl().currentDelegate()) {
        // The delegate gets next by reference and may edit it, and the edited request is what the
        // engine follows. With no delegate the redirect is followed.
        follow = delegate->willPerformRedirection(*task, response, next);
    }
    Engine::instance().redirectDecision(task, follow, std::move(next));
}

void deliverResponse(const TaskPtr& task, UrlResponse response, int64_t expected) {
    auto& t = task->impl();
    {
        std::lock_guard lock(t.mutex);
        if (!live(t)) return;
        t.response = response;
        t.expectedReceive = expected;
    }
    // Downloads and tasks with a completion handler only record the response; the delegate isn't
    // asked whether to go on.
    if (t.kind == UrlSessionTask::Kind::Download || t.hasHandler()) return;
    auto delegate = t.session->impl().currentDelegate();
    if (delegate && delegate->didReceiveResponse(*task, response) ==
                        UrlSessionDelegate::ResponseDisposition::Cancel) {
        // The lock was released above, as cancel needs it. Body pieces already queued for the task
        // are then dropped.
        task->cancel();
    }
}

void deliverData(const TaskPtr& task, std::string bytes) {
    auto& t = task->impl();
    const auto n = static_cast<int64_t>(bytes.size());
    // Done before the live check, so bytes of a cancelled task are given back too. fetch_sub
    // returns the old value, hence the second subtraction: 1100000 pending less a piece of 65536
    // leaves 1034464, under the low mark of 1048576, so reading may start again. exchange clears
    // the flag, so relieve is called once per pause.
    if (t.pendingBytes.fetch_sub(n) - n < kPendingLow && t.backpressured.exchange(false)) {
        Engine::instance().relieve(task);
    }
    {
        std::lock_guard lock(t.mutex);
        if (!live(t)) return;
        t.received += n;
        // Tested and appended under the lock, because deliverComplete moves both the handler and
        // the body out under it.
        if (t.dataDone) {
            t.body += bytes;
            return;
        }
    }
    if (auto delegate = t.session->impl().currentDelegate()) {
        // The pointer is into a string local to this call, so a delegate that wants the bytes
        // later must copy them.
        delegate->didReceiveData(*task, bytes.data(), bytes.size());
    }
}

void deliverWritten(const TaskPtr& task, int64_t bytes, int64_t total, int64_t expected) {
    auto& t = task->impl();
    {
        std::lock_guard lock(t.mutex);
        if (!live(t)) return;
        // total is already the running sum, so it is assigned, where deliverData adds each piece.
        // It is kept even when a completion handler means the delegate hears no progress.
        t.received = total;
        if (t.downloadDone) return;
    }
    if (auto delegate = t.session->impl().currentDelegate()) {
        delegate->didWriteData(*task, bytes, total, expected);
    }
}

void deliverSent(const TaskPtr& task, int64_t bytes, int64_t total, int64_t expected) {
    auto& t = task->impl();
    {
        std::lock_guard lock(t.mutex);
        if (!live(t)) return;
        t.sent = total;
        t.expectedSend = expected;
    }
    // Upload progress goes to the delegate even when the task has a completion handler, unlike the
    // response and the body.
    if (auto delegate = t.session->impl().currentDelegate()) {
        delegate->didSendBodyData(*task, bytes, total, expected);
    }
}

// The one end of every task, whether finished, failed, cancelled or refused. The outcome is
// settled under the task's lock, the callbacks run without it, and only then is the task taken off
// the counts.
void deliverComplete(const TaskPtr& task, std::optional<UrlError> error, std::string location,
                     std::optional<UrlResumeData> resumeData) {
    auto& t = task->impl();
    UrlSession::DataCompletion dataDone;
    UrlSession::DownloadCompletion downloadDone;
    std::function<void(std::optional<UrlResumeData>)> resumeDone;
    std::optional<UrlResponse> response;
    std::string body;
    {
        std::lock_guard lock(t.mutex);
        // The first end wins. A later one calls nobody and must not lower the counters a second
        // time.
        if (t.completed) {
            // A second end (a cancel racing a finished transfer): only its files need care.
            if (!location.empty()) std::remove(location.c_str());
            if (resumeData) std::remove(resumeData->partialFile.c_str());
            return;
        }
        t.completed = true;
        // Cancelled before the end was seen: the caller asked for a cancellation, so it gets one.
        if (t.state == UrlSessionTask::State::Canceling && !error) {
            error = makeError(kUrlErrorCancelled, "cancelled");
        }
        // Set before the callbacks run, so a handler sees the task as completed and a cancel from
        // inside it does nothing.
        t.state = UrlSessionTask::State::Completed;
        t.error = error;
        // Moved out so they run without the lock and are destroyed when this call returns. That
        // frees what they captured, such as the task itself, which would otherwise keep itself
        // alive.
        dataDone = std::move(t.dataDone);
        downloadDone = std::move(t.downloadDone);
        resumeDone = std::move(t.resumeDataDone);
        response = t.response;
        body = std::move(t.body);
    }
    // A failed download leaves no file behind. Clearing location also keeps the later removal from
    // running again.
    if (error && !location.empty()) {
        std::remove(location.c_str());
        location.clear();
    }
    auto& s = t.session->impl();
    auto delegate = s.currentDelegate();
    // Answered before the completion, and with an empty value if no resume data was made. Whoever
    // takes the data takes over its partial file; with no taker the file is deleted.
    if (resumeDone) {
        resumeDone(std::move(resumeData));
    } else if (resumeData) {
        std::remove(resumeData->partialFile.c_str());
    }
    if (t.kind == UrlSessionTask::Kind::Download) {
        if (downloadDone) {
            downloadDone(error ? std::string() : location, response, error);
        } else if (!error && delegate) {
            delegate->didFinishDownloading(*task, location);
        }
        // The receiver has had its chance to move the file. If it did, nothing is left at this
        // path and the failed removal is ignored.
        if (!location.empty()) std::remove(location.c_str());
    } else if (dataDone) {
        dataDone(std::move(body), response, error);
    }
    // Tests the local copies, since the task's own were moved from. didComplete follows
    // didFinishDownloading, and a task with a completion handler gets neither.
    if (!dataDone && !downloadDone && delegate) delegate->didComplete(*task, error);
    {
        std::lock_guard lock(s.mutex);
        // Lowered only after the callbacks have returned, so the session can't report itself
        // invalid before its last task's end was heard.
        --s.outstanding;
    }
    // Only now, after the handler or delegate returned: whatever it posted is already on its way.
    --gLiveTasks;
    // Outside the lock, which it takes itself. If this was the last task of an invalidated
    // session, didBecomeInvalid is called from here.
    notifyInvalidIfDone(t.session);
}

}  // namespace net_detail
}  // namespace velto::port
