#include "app/shell/package_updater.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "app/shell/package_install.h"
#include "app/shell/package_text.h"
#include "port/dispatch/run_loop.h"
#include "port/net/url_session.h"
#include "runtime/core/logger.h"

namespace velto::app {

namespace fs = std::filesystem;

// Lets callbacks that arrive after the updater is gone do nothing.
struct PackageUpdater::Alive {
    PackageUpdater* updater;
};

namespace {

std::string describe(const std::optional<port::UrlResponse>& response, const std::optional<port::UrlError>& error) {
    if (error) return error->description.empty() ? "error " + std::to_string(error->code) : error->description;
    if (response) return "status " + std::to_string(response->statusCode);
    return "no answer";
}

// SHA-256 of a file, or nullopt when it cannot be read.
std::optional<std::array<uint8_t, 32>> fileDigest(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) EVP_DigestUpdate(ctx, buf.data(), n);
    const bool failed = std::ferror(f);
    std::fclose(f);
    std::array<uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out.data(), &len);
    EVP_MD_CTX_free(ctx);
    if (failed) return std::nullopt;
    return out;
}

}  // namespace

// One request of the updater. The delegate (on the session's queue) counts and bounds its body;
// the main loop ends it, once.
struct PackageUpdater::Fetch {
    enum class Kind { Buffered, Package };
    Kind kind = Kind::Buffered;
    // The URL as configured, without the cache-busting query: what the log lines name.
    std::string url;
    Done done;  // Buffered
    std::shared_ptr<port::UrlSessionTask> task;
    // The updater's own bound on the body, and its name for the line that says it.
    int64_t bound = 0;
    std::string boundName;
    // The most taken: the bound, or less where the server stated a length (the probe's, set
    // before the task starts, then the answer's own).
    int64_t limit = 0;
    bool limitStated = false;

    std::string limitText() const {
        return limitStated ? "the " + std::to_string(limit) + " bytes the server stated" : boundText();
    }
    std::string boundText() const { return std::to_string(bound) + " bytes (" + boundName + ")"; }

    // The delegate's queue only.
    std::string body;
    std::optional<port::UrlResponse> response;
    bool over = false;

    // Body bytes the delegate took, read by the progress watch.
    std::atomic<int64_t> received{0};

    // Package chunks on their way to the main loop: past kHoldAbove the transfer is held until
    // the main loop has written them down to kLetGoBelow, so a main loop slower than the network
    // never piles them up in memory.
    std::mutex flowMutex;
    int64_t inFlight = 0;
    bool held = false;

    // The main loop only.
    bool ended = false;
    port::MainLoop::Id watch = 0;
    int64_t receivedAtWatch = 0;
};

namespace {

constexpr int64_t kHoldAbove = int64_t(4) << 20;
constexpr int64_t kLetGoBelow = int64_t(1) << 20;

std::string withoutQuery(std::string url) {
    if (const size_t q = url.find('?'); q != std::string::npos) url.resize(q);
    return url;
}

}  // namespace

// The session's delegate for every request of the updater: it bounds each body as it arrives and
// hops what the updater needs to the main loop, in order.
class PackageUpdater::Delegate final : public port::UrlSessionDelegate {
public:
    explicit Delegate(std::weak_ptr<Alive> alive) : alive_(std::move(alive)) {}

    void add(const std::shared_ptr<Fetch>& fetch) {
        std::lock_guard lock(mutex_);
        fetches_[fetch->task->taskIdentifier()] = fetch;
    }

    ResponseDisposition didReceiveResponse(port::UrlSessionTask& task, const port::UrlResponse& response) override {
        auto fetch = find(task);
        if (!fetch || fetch->over) return ResponseDisposition::Allow;
        fetch->response = response;
        if (fetch->kind != Fetch::Kind::Package) return ResponseDisposition::Allow;
        // The answer's own length governs its body: the package may have changed since the probe.
        const int64_t stated = response.expectedContentLength;
        if (response.statusCode == 200 && stated > fetch->bound) {
            // Refused before a byte of the body is taken.
            stop(task, fetch, fetch->url + " states " + std::to_string(stated) + " bytes, more than " +
                                  fetch->boundText());
            return ResponseDisposition::Cancel;
        }
        if (response.statusCode == 200 && stated >= 0) {
            fetch->limit = stated;
            fetch->limitStated = true;
        }
        post(fetch, [response](PackageUpdater& u, const std::shared_ptr<Fetch>&) { u.didReceiveResponse(response); });
        return ResponseDisposition::Allow;
    }

    void didReceiveData(port::UrlSessionTask& task, const char* data, size_t size) override {
        auto fetch = find(task);
        if (!fetch || fetch->over) return;
        const int64_t total = fetch->received.load() + int64_t(size);
        if (total > fetch->limit) {
            stop(task, fetch, fetch->url + " sent more than " + fetch->limitText());
            return;
        }
        fetch->received.store(total);
        if (fetch->kind == Fetch::Kind::Buffered) {
            fetch->body.append(data, size);
            return;
        }
        {
            std::lock_guard lock(fetch->flowMutex);
            fetch->inFlight += int64_t(size);
            if (fetch->inFlight > kHoldAbove && !fetch->held) {
                fetch->held = true;
                task.suspend();
            }
        }
        post(fetch, [chunk = std::string(data, size)](PackageUpdater& u, const std::shared_ptr<Fetch>& f) {
            u.packageChunk(f, chunk);
        });
    }

    void didComplete(port::UrlSessionTask& task, const std::optional<port::UrlError>& error) override {
        std::shared_ptr<Fetch> fetch;
        {
            std::lock_guard lock(mutex_);
            auto it = fetches_.find(task.taskIdentifier());
            if (it == fetches_.end()) return;
            fetch = std::move(it->second);
            fetches_.erase(it);
        }
        if (fetch->over) return;  // ended at its bound
        post(fetch, [body = std::move(fetch->body), response = fetch->response, error](
                        PackageUpdater& u, const std::shared_ptr<Fetch>& f) mutable {
            u.ended(f, std::move(body), std::move(response), error);
        });
    }

private:
    std::shared_ptr<Fetch> find(port::UrlSessionTask& task) {
        std::lock_guard lock(mutex_);
        auto it = fetches_.find(task.taskIdentifier());
        return it == fetches_.end() ? nullptr : it->second;
    }
    // Cancels the task at its bound: nothing more of it is taken.
    void stop(port::UrlSessionTask& task, const std::shared_ptr<Fetch>& fetch, std::string why) {
        fetch->over = true;
        fetch->body.clear();
        fetch->body.shrink_to_fit();
        task.cancel();
        post(fetch, [why = std::move(why)](PackageUpdater& u, const std::shared_ptr<Fetch>& f) {
            u.overBound(f, why);
        });
    }
    void post(std::shared_ptr<Fetch> fetch, std::function<void(PackageUpdater&, const std::shared_ptr<Fetch>&)> fn) {
        port::MainLoop::main().post([alive = alive_, fetch = std::move(fetch), fn = std::move(fn)] {
            if (auto a = alive.lock()) fn(*a->updater, fetch);
        });
    }

    std::weak_ptr<Alive> alive_;
    std::mutex mutex_;
    std::unordered_map<uint64_t, std::shared_ptr<Fetch>> fetches_;
};

PackageUpdater::PackageUpdater(UpdaterHost& host, AppSettings settings)
    : host_(host), settings_(std::move(settings)), retries_(settings_.versionRetries),
      alive_(std::make_shared<Alive>(Alive{this})) {
    port::UrlSessionConfiguration config;
    config.caFile = settings_.trustAnchors;
    // Plain http is for a content URL the settings name; a redirect never takes the version, the
    // package or its digest off https.
    config.refuseRedirectsLeavingHttps = true;
    config.errorLog = [](std::string_view line) { nativeLog(LogError, "%.*s", int(line.size()), line.data()); };
    delegate_ = std::make_shared<Delegate>(alive_);
    session_ = port::UrlSession::create(config, delegate_);
}

PackageUpdater::~PackageUpdater() {
    alive_.reset();
    session_->invalidateAndCancel();
    closeDownload();
}

std::string PackageUpdater::gameFolder() const { return baseFolder_ + getFileDirByUrl(settings_.entryUrl); }

bool PackageUpdater::allowed(const std::string& url) const {
    if (isPlainHttp(url) && !settings_.allowPlainHttp) {
        nativeLog(LogError, "plain http refused: %s (%s true in the bundle's Info.plist allows it)", url.c_str(),
                  kAllowPlainHttpKey);
        return false;
    }
    return true;
}

std::shared_ptr<PackageUpdater::Fetch> PackageUpdater::request(const std::string& url, const char* method,
                                                               double timeout, int64_t maxBody, Done done) {
    if (!allowed(url)) return nullptr;
    auto fetch = std::make_shared<Fetch>();
    fetch->kind = Fetch::Kind::Buffered;
    fetch->url = withoutQuery(url);
    fetch->done = std::move(done);
    fetch->bound = fetch->limit = maxBody;
    fetch->boundName = "the bound";
    port::UrlRequest req(withCacheBuster(url));
    req.method = method;
    req.timeoutInterval = timeout;
    fetch->task = session_->dataTask(std::move(req));
    start(fetch);
    return fetch;
}

void PackageUpdater::start(const std::shared_ptr<Fetch>& fetch) {
    delegate_->add(fetch);
    fetch->task->resume();
    watchProgress(fetch);
}

void PackageUpdater::watchProgress(const std::shared_ptr<Fetch>& fetch) {
    std::weak_ptr<Alive> alive = alive_;
    std::weak_ptr<Fetch> weak = fetch;
    fetch->watch = port::MainLoop::main().postAfter(kProgressWindow, [alive, weak] {
        auto a = alive.lock();
        auto f = weak.lock();
        if (a && f) a->updater->checkProgress(f);
    });
}

void PackageUpdater::checkProgress(const std::shared_ptr<Fetch>& fetch) {
    if (fetch->ended) return;
    const int64_t received = fetch->received.load();
    const int64_t moved = received - fetch->receivedAtWatch;
    fetch->receivedAtWatch = received;
    bool held;
    {
        std::lock_guard lock(fetch->flowMutex);
        held = fetch->held;
    }
    // Held for the main loop to catch up, the stall is ours and not the server's.
    if (held || moved >= kMinProgressBytes) {
        watchProgress(fetch);
        return;
    }
    const auto window = std::chrono::duration_cast<std::chrono::seconds>(kProgressWindow).count();
    const std::string why = fetch->url + " moved " + std::to_string(moved) + " bytes in " + std::to_string(window) +
                            " s, below " + std::to_string(kMinProgressBytes);
    fetch->task->cancel();
    port::UrlError error;
    error.code = port::kUrlErrorTimedOut;
    error.description = why;
    ended(fetch, {}, std::nullopt, error);
}

void PackageUpdater::overBound(const std::shared_ptr<Fetch>& fetch, const std::string& why) {
    if (fetch->ended) return;
    fetch->ended = true;
    port::MainLoop::main().cancel(fetch->watch);
    if (fetch->kind == Fetch::Kind::Buffered) {
        port::UrlError error;
        error.code = port::kUrlErrorResourceUnavailable;
        error.description = why;
        fetch->done({}, std::nullopt, error);
        return;
    }
    if (fetch != download_ || downloadFailed_) return;
    // What was written of it went to the package file, which goes with the refusal.
    downloadFailed_ = true;
    closeDownload();
    currentLength_ = 0;
    sumLength_ = 0;
    download_.reset();
    refuse(why);
}

void PackageUpdater::ended(const std::shared_ptr<Fetch>& fetch, std::string body,
                           std::optional<port::UrlResponse> response, std::optional<port::UrlError> error) {
    if (fetch->ended) return;
    fetch->ended = true;
    port::MainLoop::main().cancel(fetch->watch);
    if (fetch->kind == Fetch::Kind::Buffered) {
        fetch->done(std::move(body), std::move(response), std::move(error));
        return;
    }
    if (fetch != download_) return;
    if (error)
        didFailWithError(describe(std::nullopt, error));
    else
        connectionDidFinishLoading();
}

void PackageUpdater::packageChunk(const std::shared_ptr<Fetch>& fetch, const std::string& chunk) {
    if (!fetch->ended && fetch == download_) didReceiveData(chunk.data(), chunk.size());
    std::lock_guard lock(fetch->flowMutex);
    fetch->inFlight -= int64_t(chunk.size());
    if (fetch->held && fetch->inFlight < kLetGoBelow) {
        fetch->held = false;
        if (!fetch->ended) fetch->task->resume();
    }
}

std::string PackageUpdater::getLocalVersion() const {
    const std::string path = gameFolder() + settings_.versionFile;
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::string("1");
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::chrono::milliseconds versionCheckDeadline(int64_t retries) {
    // A count no bundle means in earnest is held where the product stays far from overflow
    // (a million retries: some six days).
    const int64_t counted = std::clamp<int64_t>(retries, 0, 1'000'000);
    return std::max<std::chrono::milliseconds>(kVersionRetryPause * counted + kVersionCheckGrace,
                                               kProgressWindow + kVersionCheckGrace);
}

void PackageUpdater::checkLocalVersion() {
    versionRetryTimer_ = 0;
    if (!versionCheckStarted_) {
        versionCheckStarted_ = true;
        std::weak_ptr<Alive> alive = alive_;
        versionDeadline_ = port::MainLoop::main().postAfter(versionCheckDeadline(settings_.versionRetries), [alive] {
            if (auto a = alive.lock()) a->updater->versionCheckTimedOut();
        });
    }
    const std::string url = settings_.contentUrl + settings_.versionFile;
    versionFetch_ = request(url, "GET", 10, kMaxVersionBytes,
                            [this](std::string body, std::optional<port::UrlResponse> response,
                                   std::optional<port::UrlError> error) {
                                versionFetch_.reset();
                                versionAnswered(std::move(body), response, error);
                            });
    if (!versionFetch_) {
        endVersionCheck();
        host_.showNoNetExit();
    }
}

void PackageUpdater::versionFailed(const std::string& why) {
    nativeLog(LogWarning, "version check failed: %s", why.c_str());
    if (retries_ < 1) {
        versionCheckGaveUp();
        return;
    }
    --retries_;
    std::weak_ptr<Alive> alive = alive_;
    versionRetryTimer_ = port::MainLoop::main().postAfter(kVersionRetryPause, [alive] {
        if (auto a = alive.lock()) a->updater->checkLocalVersion();
    });
}

void PackageUpdater::versionCheckTimedOut() {
    versionDeadline_ = 0;
    const auto seconds = std::chrono::duration<double>(versionCheckDeadline(settings_.versionRetries)).count();
    nativeLog(LogWarning, "version check gave up: no version within %g s, %lld of %lld retries made", seconds,
              static_cast<long long>(settings_.versionRetries - retries_),
              static_cast<long long>(settings_.versionRetries));
    versionCheckGaveUp();
}

void PackageUpdater::endVersionCheck() {
    port::MainLoop& loop = port::MainLoop::main();
    if (versionDeadline_) loop.cancel(std::exchange(versionDeadline_, 0));
    if (versionRetryTimer_) loop.cancel(std::exchange(versionRetryTimer_, 0));
    if (const std::shared_ptr<Fetch> fetch = std::exchange(versionFetch_, nullptr); fetch && !fetch->ended) {
        // Its answer, should one still come, finds it ended.
        fetch->ended = true;
        loop.cancel(fetch->watch);
        fetch->task->cancel();
    }
}

void PackageUpdater::versionCheckGaveUp() {
    endVersionCheck();
    host_.showNoNetExit();
}

void PackageUpdater::versionAnswered(std::string body, const std::optional<port::UrlResponse>& response,
                                     const std::optional<port::UrlError>& error) {
    // Only a 200 carries the version; any other answer is a failed request.
    if (error || !response || response->statusCode != 200) {
        versionFailed(describe(response, error));
        return;
    }
    endVersionCheck();
    std::error_code ec;
    fs::create_directories(gameFolder(), ec);
    if (ec) {
        nativeLog(LogError, "cannot make the game folder %s: %s", gameFolder().c_str(), ec.message().c_str());
        host_.showNoNetExit();
        return;
    }
    // Leftovers of an install or a download that was cut short (a package file in the game
    // folder is one an earlier build downloaded there).
    removeInstallLeftovers(gameFolder());
    fs::remove(packagePath(), ec);
    fs::remove(gameFolder() + "temp.zip", ec);
    // The texts are compared byte for byte, whatever their encoding: a text that is not UTF-8
    // is a version like any other, so a different one always updates.
    remoteVersion_ = std::move(body);
    if (getLocalVersion() == remoteVersion_) {
        enterGame();
        return;
    }
    preloadGame();
}

void PackageUpdater::preloadGame() {
    std::error_code ec;
    fs::create_directories(gameFolder(), ec);
    checkWifiDownLoad();
}

void PackageUpdater::checkWifiDownLoad() {
    const std::string url = settings_.contentUrl + settings_.packageFile;
    // A HEAD answer has no body: any byte of one is past the bound.
    if (!request(url, "HEAD", 0, 0, [this, url](std::string, std::optional<port::UrlResponse> response,
                                           std::optional<port::UrlError> error) {
            if (error || !response || response->statusCode != 200) {
                nativeLog(LogWarning, "package probe failed: %s", describe(response, error).c_str());
                host_.showNoNetExit();
                return;
            }
            const int64_t length = response->expectedContentLength;
            probedLength_ = length;
            if (length > kMaxPackageBytes) {
                refuse(withoutQuery(url) + " states " + std::to_string(length) + " bytes, more than " +
                       std::to_string(kMaxPackageBytes) + " bytes (the bound on packages)");
                return;
            }
            if (length >= kCellularPromptBytes && host_.curNetStatus() != 2) {
                host_.showWifiPrompt();
                return;
            }
            startDownLoad();
        }))
        host_.showNoNetExit();
}

void PackageUpdater::startDownLoad() {
    const std::string url = settings_.contentUrl + settings_.packageFile;
    if (!allowed(url)) {
        host_.showNoNetExit();
        return;
    }
    downloadFailed_ = false;
    auto fetch = std::make_shared<Fetch>();
    fetch->kind = Fetch::Kind::Package;
    fetch->url = withoutQuery(url);
    // No more than the server states (the answer's own length, else the probe's), and never more
    // than the installer takes.
    fetch->bound = fetch->limit = kMaxPackageBytes;
    fetch->boundName = "the bound on packages";
    if (probedLength_ >= 0 && probedLength_ <= fetch->limit) {
        fetch->limit = probedLength_;
        fetch->limitStated = true;
    }
    fetch->task = session_->dataTask(port::UrlRequest(withCacheBuster(url)));
    download_ = fetch;
    start(fetch);
}

void PackageUpdater::closeDownload() {
    if (writeHandle_) std::fclose(writeHandle_);
    writeHandle_ = nullptr;
}

void PackageUpdater::dropDownload() {
    closeDownload();
    std::error_code ec;
    fs::remove(packagePath(), ec);
}

std::string PackageUpdater::packagePath() const {
    std::string base = baseFolder_;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + ".temp.zip";
}

void PackageUpdater::didReceiveResponse(const port::UrlResponse& response) {
    if (response.statusCode != 200) {
        // Only a 200 delivers the package: the rest of this answer is not written anywhere.
        downloadFailed_ = true;
        if (download_) download_->task->cancel();
        dropDownload();
        nativeLog(LogWarning, "package download failed: status %d", response.statusCode);
        host_.showNoNetExit();
        return;
    }
    closeDownload();
    writeHandle_ = std::fopen(packagePath().c_str(), "wb");
    if (!writeHandle_) {
        downloadFailed_ = true;
        const int err = errno;
        if (download_) download_->task->cancel();
        nativeLog(LogError, "cannot write %s: %s", packagePath().c_str(), std::strerror(err));
        dropDownload();
        host_.showNoNetExit();
        return;
    }
    sumLength_ = response.expectedContentLength;
    lastPercent_ = -1;
}

void PackageUpdater::didReceiveData(const char* data, size_t size) {
    if (downloadFailed_ || !writeHandle_) return;
    currentLength_ += int64_t(size);
    // An unknown length leaves the bar and the percentage at 0.
    const double fraction = sumLength_ > 0 ? std::min(1.0, double(currentLength_) / double(sumLength_)) : 0.0;
    host_.setProgress(float(fraction));
    const int percent = int(std::trunc(fraction * 100));
    // The text changes only with the percent: chunks come by the thousand.
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        char text[64];
        std::snprintf(text, sizeof text, "下载资源中...%d%%", percent);
        host_.setStatusText(text);
    }
    nativeLog(LogDebug, "接收到服务器的数据！---%lu", static_cast<unsigned long>(size));
    if (std::fwrite(data, 1, size, writeHandle_) != size) {
        downloadFailed_ = true;
        const int err = errno;
        if (download_) download_->task->cancel();
        closeDownload();
        refuse(std::string("cannot write the package: ") + std::strerror(err));
    }
}

void PackageUpdater::didFailWithError(const std::string& why) {
    if (downloadFailed_) return;
    downloadFailed_ = true;
    // What arrived of the package is no use: the next start downloads it anew.
    dropDownload();
    nativeLog(LogWarning, "package download failed: %s", why.c_str());
    host_.showNoNetExit();
}

void PackageUpdater::connectionDidFinishLoading() {
    if (downloadFailed_) return;
    nativeLog(LogInfo, "下载完毕");
    const bool flushed = writeHandle_ && std::fflush(writeHandle_) == 0;
    closeDownload();
    const int64_t received = currentLength_, expected = sumLength_;
    currentLength_ = 0;
    sumLength_ = 0;
    download_.reset();
    host_.setStatusText(kUnpackingText);
    if (!flushed) {
        refuse(std::string("cannot write the package: ") + std::strerror(errno));
        return;
    }
    if (expected >= 0 && received != expected) {
        refuse("length " + std::to_string(received) + " instead of " + std::to_string(expected));
        return;
    }
    checkDigest();
}

void PackageUpdater::checkDigest() {
    if (settings_.digestFile.empty()) {
        install(std::nullopt);
        return;
    }
    const std::string url = settings_.contentUrl + settings_.digestFile;
    if (!request(url, "GET", 0, kMaxDigestBytes, [this](std::string body, std::optional<port::UrlResponse> response,
                                                        std::optional<port::UrlError> error) {
            if (!error && response && (response->statusCode == 404 || response->statusCode == 410)) {
                install(std::nullopt);  // the server publishes no digest
                return;
            }
            if (error || !response || response->statusCode != 200) {
                nativeLog(LogWarning, "digest request failed: %s", describe(response, error).c_str());
                std::error_code ec;
                fs::remove(packagePath(), ec);
                host_.showNoNetExit();
                return;
            }
            auto digest = parseDigestFile(body, settings_.packageFile);
            if (!digest) {
                refuse("the digest file " + settings_.digestFile + " holds no SHA-256 for " + settings_.packageFile);
                return;
            }
            install(hexDigest(*digest));
        })) {
        std::error_code ec;
        fs::remove(packagePath(), ec);
        host_.showNoNetExit();
    }
}

void PackageUpdater::install(const std::optional<std::string>& expectedDigest) {
    if (expectedDigest) {
        auto actual = fileDigest(packagePath());
        if (!actual) {
            refuse("cannot read the package");
            return;
        }
        if (hexDigest(*actual) != *expectedDigest) {
            refuse("SHA-256 " + hexDigest(*actual) + " does not match the published " + *expectedDigest);
            return;
        }
    }
    InstallOptions options;
    options.versionFileName = settings_.versionFile;
    options.skipTopLevel = "temp.zip";  // where earlier builds downloaded the package
    InstallResult result = installPackage(packagePath(), gameFolder(), remoteVersion_, options);
    if (!result.ok) {
        refuse(result.reason);
        return;
    }
    // The version file came in with the new tree, in the same exchange; the package went with
    // the old tree.
    std::error_code ec;
    fs::remove(packagePath(), ec);
    enterGame();
}

void PackageUpdater::refuse(const std::string& why) {
    nativeLog(LogError, "package refused: %s", why.c_str());
    std::error_code ec;
    fs::remove(packagePath(), ec);
    removeInstallLeftovers(gameFolder());
    // The old game, if there is one: its version file is written only with a whole tree.
    if (fs::exists(gameFolder() + settings_.versionFile, ec)) {
        // Not up to date: the scene says the update failed, and the old game follows once the
        // line can be read. The version was not recorded, so the next start updates again.
        host_.setStatusText(kUpdateFailedText);
        std::weak_ptr<Alive> alive = alive_;
        port::MainLoop::main().postAfter(kUpdateFailedHold, [alive] {
            if (auto a = alive.lock()) {
                PackageUpdater& u = *a->updater;
                u.host_.startGame(u.baseFolder_, u.settings_.entryUrl);
            }
        });
    } else {
        host_.showNoNetExit();
    }
}

void PackageUpdater::enterGame() {
    host_.setStatusText(kUpToDateText);
    host_.startGame(baseFolder_, settings_.entryUrl);
}

}  // namespace velto::app
