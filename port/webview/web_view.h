#pragma once
// The web view: a real browser engine (WebKitGTK) behind a port/ui view. Pages load offscreen at
// the view's size; the view paints the engine's last snapshot at its frame, so it draws over the
// game frame like any other view. Every navigation (the first load, links, script navigations,
// each redirect hop) is put to the delegate before it starts; start, finish and failure are
// reported to it. The engine's own loop (GLib's default context) is driven from the main run
// loop, so all callbacks arrive on the main thread; the request's time-out runs on the Clock.
//
// Transport rules: https as the engine verifies it against the system's trust store; a
// certificate it refuses is taken only when its chain and host verify against the trust anchors
// of the settings, and then for that host alone. Plain http is refused (an ERROR line, nothing
// sent) unless the settings allow it.
//
// Kept in a library of its own: only what links it pulls in GTK and the engine. Without a
// display it starts a private X server (Xvfb) for the process.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/ui/core/view.h"

namespace velto::port::webview {

// A page request. Only "GET" loads: the engine loads pages by address (the method of a page load
// cannot be set); another method fails the load at once.
struct Request {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers{};
    // Until the page's first response arrives; counted on the Clock.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// What the delegate decides on.
struct NavigationAction {
    std::string url;
    std::string method;
    NavigationType type = NavigationType::Other;
    bool isRedirect = false;
    bool isUserGesture = false;
};

// Failure domains and codes.
inline constexpr std::string_view kWebViewErrorDomain = "velto.webview";
enum WebViewErrorCode : int {
    kWebViewErrorTimedOut = -1001,
    kWebViewErrorUnsupportedMethod = -1002,
    kWebViewErrorPlainHttpRefused = -1003,
    kWebViewErrorNoEngine = -1004,
    kWebViewErrorUntrustedCertificate = -1202,
};

struct WebViewError {
    // kWebViewErrorDomain, or the engine's own ("WebKitNetworkError", ...). An address the engine
    // will not contact (a restricted port) fails with "WebKitPolicyError" 103.
    std::string domain;
    int code = 0;
    std::string message;
    std::string url;
};

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Before every navigation; false cancels it (nothing is requested).
    virtual bool shouldStartLoad(WebView& /*view*/, const NavigationAction& /*action*/) { return true; }
    virtual void didStartLoad(WebView& /*view*/) {}
    virtual void didFinishLoad(WebView& /*view*/) {}
    virtual void didFailLoad(WebView& /*view*/, const WebViewError& /*error*/) {}
};

struct WebViewSettings {
    // A PEM file of trust anchors for certificates the engine refuses (empty: none).
    std::string trustAnchorsFile{};
    // Plain http is requested only when on.
    bool allowPlainHttp = false;
    // Where ERROR lines go (default: standard error, "velto: ERROR: <text>").
    std::function<void(std::string_view)> errorLog{};
};

// Whether the engine can run here: a display (or a private X server) and GTK started. The first
// web view made calls it; tests may call it to skip cleanly.
bool webEngineAvailable(std::string* reason = nullptr);

class WebView : public ui::View {
public:
    explicit WebView(const ui::Rect& frame, WebViewSettings settings = {});
    ~WebView() override;

    std::string className() const override { return "WebView"; }

    // Not owned; the delegate must outlive the view or be reset first.
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* delegate() const { return delegate_; }

    // The transport rules of the settings, replaced for every navigation that starts from now on:
    // the trust anchors (read now; an unreadable file leaves none, with an ERROR line) and the
    // plain-http switch. For a view made before its owner knows its rules (an interface file's).
    void setTransportRules(const std::string& trustAnchorsFile, bool allowPlainHttp);

    void loadRequest(const Request& request);
    // Loads markup as the page at baseUrl (no request is made for the page itself).
    void loadHtml(const std::string& html, const std::string& baseUrl);
    void stopLoading();
    bool isLoading() const;
    bool canGoBack() const;
    void goBack();
    // The current page's address ("" before any load).
    std::string url() const;

    // Runs script in the page; done gets the result as JSON text (nullopt and the message in
    // error on an exception). done runs on the main thread.
    using ScriptDone = std::function<void(std::optional<std::string> json, std::string error)>;
    void evaluateScript(const std::string& script, ScriptDone done);

    // Takes a new snapshot of the page (done(true) once the view paints it). The view also takes
    // one after every finished load.
    void refreshSnapshot(std::function<void(bool)> done = {});
    // Snapshots taken so far.
    uint64_t snapshotCount() const { return snapshots_; }

    void setFrame(const ui::Rect& frame) override;
    void draw(ui::DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override { return snapshots_; }

    struct Engine;

private:
    void failNow(WebViewError error);
    // Logs the ERROR line when url is plain http and the settings do not allow it.
    bool refusesPlainHttp(const std::string& url) const;
    void failPlainHttp(const std::string& url);
    void startTimeout(std::chrono::milliseconds timeout);
    void cancelTimeout();

    WebViewSettings settings_;
    WebViewDelegate* delegate_ = nullptr;
    std::unique_ptr<Engine> engine_;
    uint64_t snapshots_ = 0;
    uint64_t timeoutId_ = 0;
    friend struct Engine;
};

}  // namespace velto::port::webview
