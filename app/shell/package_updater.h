#pragma once
// The game-package updater: at each start it compares the content server's version file with
// the one beside the unpacked game, downloads the package when they differ (asking first on a
// cellular link for 2 MiB or more), checks it (length, the published SHA-256 when there is one,
// its entries), installs it (package_install.h) and records the version, then has the game
// started from the base folder. Requests go over https with verified certificates; plain http
// only when the settings allow it, and never through a redirect from https. Main thread only: the URL sessions' callbacks are hopped to
// the main loop; the retry pause runs on the main loop's clock.
//
// What a content server sends is bounded here, whatever it states: every answer streams through
// the updater's own delegate, which counts the body as it arrives (inflated, when the server
// compresses it) and cancels the request at once past its bound, so nothing past it is kept or
// written; and every request has to keep moving (kMinProgressBytes in each kProgressWindow on
// the main loop's clock), or it fails as a request to an unreachable server does. The version
// check with its retries ends by its deadline on the same clock (versionCheckDeadline).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/app_settings.h"

namespace velto::port {
class UrlSession;
class UrlSessionTask;
struct UrlResponse;
struct UrlError;
}  // namespace velto::port

namespace velto::app {

// What the updater needs of the app delegate: the update scene, the alerts, the network status
// and the game's start.
class UpdaterHost {
public:
    virtual ~UpdaterHost() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setProgress(float fraction) = 0;
    virtual int64_t curNetStatus() const = 0;
    virtual void showNoNetExit() = 0;
    // The cellular prompt: "退出游戏" exits, "确定" calls startDownLoad.
    virtual void showWifiPrompt() = 0;
    // removeViewUI, the facade's preload folder, startGame with the entry URL.
    virtual void startGame(const std::string& preloadPath, const std::string& entryUrl) = 0;
};

// Alert texts.
inline constexpr const char* kAlertTitle = "提示";
inline constexpr const char* kNoNetMessage = "请检查网络连接";
inline constexpr const char* kWifiPromptMessage = "当前为非wifi环境，是否进行更新？";
inline constexpr const char* kExitButton = "退出游戏";
inline constexpr const char* kConfirmButton = "确定";
// Status texts.
inline constexpr const char* kCheckingText = "正在检测更新";
inline constexpr const char* kUnpackingText = "下载完成，正在解压...";
inline constexpr const char* kUpToDateText = "已更新到最新版本";
// A refused package: the old game runs on, not updated.
inline constexpr const char* kUpdateFailedText = "更新失败，继续使用当前版本";
// How long the refusal's text stays on the update scene before the old game replaces it: long
// enough to read a short line.
inline constexpr std::chrono::milliseconds kUpdateFailedHold{1500};

// Packages of this size or more are downloaded on a cellular link only when the user agrees.
inline constexpr int64_t kCellularPromptBytes = 0x200000;

// The most of the version file's text taken. The version is a few bytes (a number, a build
// name); 64 KiB leaves room for any text a person would put there and is still nothing to hold
// in memory, while a server that answers with a page, a stream or a small compressed body that
// inflates to gigabytes is stopped at it.
inline constexpr int64_t kMaxVersionBytes = int64_t(64) << 10;
// The most of the digest file taken: sha256sum's line per file, some 700 of them.
inline constexpr int64_t kMaxDigestBytes = int64_t(64) << 10;
// A request that has not ended must have received at least kMinProgressBytes of body in each
// kProgressWindow, or it fails. 1 KiB/s over 30 s: a slow phone link (GPRS carries 20 to
// 40 kbit/s, 3 to 5 KiB/s) passes with room for a handover or a tunnel in the window, while a
// server that trickles a byte a second, which an idle time-out never catches, fails within the
// window. A request without a body (the package probe), or whose body is a few bytes (the
// version), has to end within one window.
inline constexpr std::chrono::seconds kProgressWindow{30};
inline constexpr int64_t kMinProgressBytes = int64_t(30) << 10;

// The pause before each retry of the version check.
inline constexpr std::chrono::milliseconds kVersionRetryPause{500};
// The version check as a whole ends within the time its retries take against a server that
// refuses at once: a pause a retry, and kVersionCheckGrace for the attempts themselves (151
// refusals take a second or two). Each attempt alone is bounded (its idle time-out, the progress
// watch, the bound on the body), but a server that trickles, never answers or answers without
// end has every attempt run to its limit, and the retries would multiply that into half an hour
// and more of "正在检测更新" before the alert. At the deadline the attempt under way is cancelled
// and the check ends as it does when its retries run out. A check with few retries still has
// the time its first attempt may take (a whole progress window) and the grace.
inline constexpr std::chrono::seconds kVersionCheckGrace{5};
// The deadline of a check with this many retries (none below zero).
std::chrono::milliseconds versionCheckDeadline(int64_t retries);

class PackageUpdater {
public:
    PackageUpdater(UpdaterHost& host, AppSettings settings);
    ~PackageUpdater();
    PackageUpdater(const PackageUpdater&) = delete;
    PackageUpdater& operator=(const PackageUpdater&) = delete;

    // The base folder (ends in "/"); Documents + "/sdcard/veltoGame/" at launch.
    void setBaseFolder(std::string folder) { baseFolder_ = std::move(folder); }
    const std::string& baseFolder() const { return baseFolder_; }
    // base folder + getFileDirByUrl(entry URL).
    std::string gameFolder() const;
    // Where the package is downloaded and checked: beside the base folder, never in it (the
    // runtime serves the game from the base folder, so a partial package there could be read as
    // a game file), base folder + ".temp.zip" without its final "/". A download that fails
    // removes it; one cut short by the process's end is removed at the next start.
    std::string packagePath() const;

    // The protocol's steps.
    void checkLocalVersion();
    // The local version file's bytes ("1" when there is none). Versions compare byte for byte.
    std::string getLocalVersion() const;
    void preloadGame();
    void checkWifiDownLoad();
    void startDownLoad();
    void enterGame();

    // The version check ran out of retries or of time: the no-network alert.
    void versionCheckGaveUp();

    // The download's connection callbacks (main thread).
    void didReceiveResponse(const port::UrlResponse& response);
    void didReceiveData(const char* data, size_t size);
    void connectionDidFinishLoading();
    void didFailWithError(const std::string& why);

    const std::string& remoteVersion() const { return remoteVersion_; }
    int64_t retriesLeft() const { return retries_; }
    int64_t currentLength() const { return currentLength_; }
    int64_t sumLength() const { return sumLength_; }
    const AppSettings& settings() const { return settings_; }

private:
    struct Alive;
    struct Fetch;
    class Delegate;
    // A GET or HEAD whose answer comes to done on the main loop, its body at most maxBody bytes
    // (past them the request fails, with one line naming the URL and the bound); false (with an
    // ERROR line) when the URL may not be requested.
    using Done = std::function<void(std::string body, std::optional<port::UrlResponse>, std::optional<port::UrlError>)>;
    std::shared_ptr<Fetch> request(const std::string& url, const char* method, double timeout, int64_t maxBody,
                                   Done done);
    // Starts the fetch's task and the watch on its progress.
    void start(const std::shared_ptr<Fetch>& fetch);
    // The fetch's end on the main loop, once: a buffered answer to its done, the package's to the
    // connection callbacks.
    void ended(const std::shared_ptr<Fetch>& fetch, std::string body, std::optional<port::UrlResponse> response,
               std::optional<port::UrlError> error);
    // The delegate cancelled the fetch at its bound.
    void overBound(const std::shared_ptr<Fetch>& fetch, const std::string& why);
    // The progress watch: one check a window on the main loop's clock, while the fetch runs.
    void watchProgress(const std::shared_ptr<Fetch>& fetch);
    void checkProgress(const std::shared_ptr<Fetch>& fetch);
    // A package chunk the delegate handed over: written, then the transfer let go on when it was
    // held for the main loop to catch up.
    void packageChunk(const std::shared_ptr<Fetch>& fetch, const std::string& chunk);
    bool allowed(const std::string& url) const;
    void versionAnswered(std::string body, const std::optional<port::UrlResponse>& response,
                         const std::optional<port::UrlError>& error);
    void versionFailed(const std::string& why);
    // The check's deadline passed: the attempt under way or the pause before the next ends here.
    void versionCheckTimedOut();
    // The check is over (answered or given up): its deadline, pause and attempt are let go.
    void endVersionCheck();
    void checkDigest();
    void install(const std::optional<std::string>& expectedDigest);
    // A refused package: one ERROR line, the package and the staging gone, the refusal's text on
    // the scene, then the old game started (or the no-network alert when there is none).
    void refuse(const std::string& why);
    void closeDownload();
    // Closes and removes the package file.
    void dropDownload();

    UpdaterHost& host_;
    AppSettings settings_;
    std::string baseFolder_ = "/sdcard/veltoGame/";
    std::string remoteVersion_;
    int64_t retries_;
    // The version check under way: its attempt, the pause before the next, its deadline (armed
    // at the first attempt).
    std::shared_ptr<Fetch> versionFetch_;
    uint64_t versionRetryTimer_ = 0;
    uint64_t versionDeadline_ = 0;
    bool versionCheckStarted_ = false;
    std::shared_ptr<Alive> alive_;
    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<port::UrlSession> session_;
    // The package download in progress.
    std::shared_ptr<Fetch> download_;
    // The package's length as the probe stated it; -1 when it stated none.
    int64_t probedLength_ = -1;
    std::FILE* writeHandle_ = nullptr;
    int64_t currentLength_ = 0;
    int64_t sumLength_ = 0;
    int lastPercent_ = -1;
    bool downloadFailed_ = false;
};

}  // namespace velto::app
