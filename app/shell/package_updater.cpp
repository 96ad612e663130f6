#include "app/shell/package_updater.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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

constexpr auto kRetryPause = std::chrono::milliseconds(500);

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

// The package download's delegate: every call hops to the main loop, in order.
class PackageUpdater::DownloadDelegate final : public port::UrlSessionDelegate {
public:
    explicit DownloadDelegate(std::weak_ptr<Alive> alive) : alive_(std::move(alive)) {}

    ResponseDisposition didReceiveResponse(port::UrlSessionTask&, const port::UrlResponse& response) override {
        post([response](PackageUpdater& u) { u.didReceiveResponse(response); });
        return ResponseDisposition::Allow;
    }
    void didReceiveData(port::UrlSessionTask&, const char* data, size_t size) override {
        post([chunk = std::string(data, size)](PackageUpdater& u) { u.didReceiveData(chunk.data(), chunk.size()); });
    }
    void didComplete(port::UrlSessionTask&, const std::optional<port::UrlError>& error) override {
        if (error) {
            post([why = describe(std::nullopt, error)](PackageUpdater& u) { u.didFailWithError(why); });
        } else {
            post([](PackageUpdater& u) { u.connectionDidFinishLoading(); });
        }
    }

private:
    void post(std::function<void(PackageUpdater&)> fn) {
        port::MainLoop::main().post([alive = alive_, fn = std::move(fn)] {
            if (auto a = alive.lock()) fn(*a->updater);
        });
    }
    std::weak_ptr<Alive> alive_;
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
    session_ = port::UrlSession::create(config, std::make_shared<DownloadDelegate>(alive_));
}

PackageUpdater::~PackageUpdater() {
    alive_.reset();
    if (download_) download_->cancel();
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

bool PackageUpdater::request(const std::string& url, const char* method, double timeout, Done done) {
    if (!allowed(url)) return false;
    port::UrlRequest req(withCacheBuster(url));
    req.method = method;
    req.timeoutInterval = timeout;
    std::weak_ptr<Alive> alive = alive_;
    auto task = session_->dataTask(std::move(req), [alive, done = std::move(done)](
                                                       std::string body, std::optional<port::UrlResponse> response,
                                                       std::optional<port::UrlError> error) mutable {
        port::MainLoop::main().post([alive, done = std::move(done), body = std::move(body),
                                     response = std::move(response), error = std::move(error)]() mutable {
            if (alive.lock()) done(std::move(body), std::move(response), std::move(error));
        });
    });
    task->resume();
    return true;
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

void PackageUpdater::checkLocalVersion() {
    const std::string url = settings_.contentUrl + settings_.versionFile;
    if (!request(url, "GET", 10, [this](std::string body, std::optional<port::UrlResponse> response,
                                        std::optional<port::UrlError> error) {
            versionAnswered(std::move(body), response, error);
        }))
        host_.showNoNetExit();
}

void PackageUpdater::versionFailed(const std::string& why) {
    nativeLog(LogWarning, "version check failed: %s", why.c_str());
    if (retries_ < 1) {
        host_.showNoNetExit();
        return;
    }
    --retries_;
    std::weak_ptr<Alive> alive = alive_;
    port::MainLoop::main().postAfter(kRetryPause, [alive] {
        if (auto a = alive.lock()) a->updater->checkLocalVersion();
    });
}

void PackageUpdater::versionAnswered(std::string body, const std::optional<port::UrlResponse>& response,
                                     const std::optional<port::UrlError>& error) {
    // Only a 200 carries the version; any other answer is a failed request.
    if (error || !response || response->statusCode != 200) {
        versionFailed(describe(response, error));
        return;
    }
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
    if (!request(url, "HEAD", 0, [this](std::string, std::optional<port::UrlResponse> response,
                                        std::optional<port::UrlError> error) {
            if (error || !response || response->statusCode != 200) {
                nativeLog(LogWarning, "package probe failed: %s", describe(response, error).c_str());
                host_.showNoNetExit();
                return;
            }
            const int64_t length = response->expectedContentLength;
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
    download_ = session_->dataTask(port::UrlRequest(withCacheBuster(url)));
    download_->resume();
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
        if (download_) download_->cancel();
        dropDownload();
        nativeLog(LogWarning, "package download failed: status %d", response.statusCode);
        host_.showNoNetExit();
        return;
    }
    closeDownload();
    writeHandle_ = std::fopen(packagePath().c_str(), "wb");
    if (!writeHandle_) {
        downloadFailed_ = true;
        if (download_) download_->cancel();
        nativeLog(LogError, "cannot write %s: %s", packagePath().c_str(), std::strerror(errno));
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
    char text[64];
    std::snprintf(text, sizeof text, "下载资源中...%d%%", percent);
    host_.setStatusText(text);
    nativeLog(LogDebug, "接收到服务器的数据！---%lu", static_cast<unsigned long>(size));
    if (std::fwrite(data, 1, size, writeHandle_) != size) {
        downloadFailed_ = true;
        const int err = errno;
        if (download_) download_->cancel();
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
    if (!request(url, "GET", 0, [this](std::string body, std::optional<port::UrlResponse> response,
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
        host_.setStatusText(kUpToDateText);
        host_.startGame(baseFolder_, settings_.entryUrl);
    } else {
        host_.showNoNetExit();
    }
}

void PackageUpdater::enterGame() {
    host_.setStatusText(kUpToDateText);
    host_.startGame(baseFolder_, settings_.entryUrl);
}

}  // namespace velto::app
