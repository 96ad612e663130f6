#include "port/webview/web_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "port/dispatch/run_loop.h"
#include "port/ui/core/drawing.h"
#include "port/webview/engine.h"

namespace velto::port::webview {

namespace {

struct GFree {
    void operator()(char* p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFree>;

std::string lowerScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

NavigationType navigationType(WebKitNavigationType t) {
    switch (t) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
        default: return NavigationType::Other;
    }
}

}  // namespace

bool webEngineAvailable(std::string* reason) { return detail::startEngine(reason); }

// The engine's objects behind one view, and the handlers of its signals. Async calls carry a
// shared handle that the view's end clears, so a late completion finds no view.
struct WebView::Engine {
    WebView* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    GTlsDatabase* anchors = nullptr;
    cairo_surface_t* snapshot = nullptr;
    std::shared_ptr<WebView*> handle;
    // The request of the load in progress (kept for the retry after an accepted certificate).
    std::optional<Request> request;
    // A navigation already put to the delegate, loaded again by the view itself (after an
    // accepted certificate, or a link meant for a new window): not asked twice.
    std::string decided;
    // Set by a retry: its start is the same load's, already reported.
    bool retrying = false;
    // One failure report per load; no finish after it.
    bool failed = false;
    // The load's certificate was refused: its failure says so.
    bool refusedCertificate = false;
    // The address the load in progress is for (its last redirect hop once redirected).
    std::string target;
    // Times the request was loaded again after a bare cancellation.
    static constexpr int kReloadsAfterCancel = 8;
    static constexpr unsigned kReloadPauseMs = 250;
    int reloadsAfterCancel = 0;
    // The engine cancels a load that starts while it takes a snapshot: loads, history steps and
    // scripts asked for meanwhile wait for the snapshot.
    int snapshotsInFlight = 0;
    std::vector<std::function<void()>> afterSnapshot;

    void whenNoSnapshot(std::function<void()> fn) {
        if (snapshotsInFlight > 0) {
            afterSnapshot.push_back(std::move(fn));
        } else {
            fn();
        }
    }

    ~Engine() {
        if (handle) *handle = nullptr;
        if (cancellable) {
            g_cancellable_cancel(cancellable);
            g_object_unref(cancellable);
        }
        if (view) g_signal_handlers_disconnect_by_data(view, this);
        if (window) gtk_widget_destroy(window);
        if (anchors) g_object_unref(anchors);
        if (snapshot) cairo_surface_destroy(snapshot);
    }

    // The anchors of file instead of those read before (none when file is empty or unreadable).
    void readAnchors(const std::string& file) {
        if (anchors) g_object_unref(anchors);
        anchors = nullptr;
        if (file.empty()) return;
        GError* error = nullptr;
        anchors = g_tls_file_database_new(file.c_str(), &error);
        if (!anchors) {
            logError("web view: cannot read the trust anchors " + file + ": " +
                     (error ? error->message : "unknown error"));
        }
        if (error) g_error_free(error);
    }

    void logError(const std::string& text) const {
        if (owner->settings_.errorLog) {
            owner->settings_.errorLog(text);
        } else {
            std::fprintf(stderr, "velto: ERROR: %s\n", text.c_str());
        }
    }

    // True when the certificate's chain and the host verify against the settings' anchors.
    bool anchorsAccept(GTlsCertificate* certificate, const std::string& uri) const {
        if (!anchors || !certificate) return false;
        GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (!parsed) return false;
        const char* host = g_uri_get_host(parsed);
        int port = g_uri_get_port(parsed);
        if (port < 0) port = 443;
        GSocketConnectable* identity = host ? g_network_address_new(host, guint16(port)) : nullptr;
        bool ok = false;
        if (identity) {
            GError* error = nullptr;
            const GTlsCertificateFlags flags = g_tls_database_verify_chain(
                anchors, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
            ok = !error && flags == 0;
            if (error) g_error_free(error);
            g_object_unref(identity);
        }
        g_uri_unref(parsed);
        return ok;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
        auto* e = static_cast<Engine*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's default
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        NavigationAction a;
        a.url = uri ? uri : "";
        const char* method = webkit_uri_request_get_http_method(request);
        a.method = method ? method : "GET";
        a.type = navigationType(webkit_navigation_action_get_navigation_type(action));
        a.isRedirect = webkit_navigation_action_is_redirect(action);
        a.isUserGesture = webkit_navigation_action_is_user_gesture(action);

        if (e->owner->refusesPlainHttp(a.url)) {
            webkit_policy_decision_ignore(decision);
            // A navigation of its own fails here; a refused redirect hop ends its load through
            // the engine.
            if (!a.isRedirect) e->owner->failPlainHttp(a.url);
            return TRUE;
        }
        bool allow = true;
        if (!e->decided.empty() && e->decided == a.url) {
            e->decided.clear();
        } else if (WebViewDelegate* d = e->owner->delegate_) {
            allow = d->shouldStartLoad(*e->owner, a);
        }
        if (!allow) {
            webkit_policy_decision_ignore(decision);
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No second window: the page opens here.
            webkit_policy_decision_ignore(decision);
            e->decided = a.url;
            webkit_web_view_load_request(e->view, request);
        } else {
            webkit_policy_decision_use(decision);
        }
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* e = static_cast<Engine*>(data);
        WebView& v = *e->owner;
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                e->refusedCertificate = false;
                e->target = currentUri(e->view);
                if (e->retrying) {
                    e->retrying = false;
                    return;
                }
                e->failed = false;
                if (v.delegate_) v.delegate_->didStartLoad(v);
                break;
            case WEBKIT_LOAD_REDIRECTED:
                e->target = currentUri(e->view);
                break;
            case WEBKIT_LOAD_COMMITTED:
                v.cancelTimeout();
                if (e->blockedAsBlank()) {
                    // What the engine does with the first address of a navigation it may not
                    // contact (a restricted port): no request and no load-failed, an empty
                    // document committed instead. Without this the load would report a finish
                    // at about:blank. A redirect hop to such a port fails through load-failed
                    // with this same error.
                    v.failNow({g_quark_to_string(WEBKIT_POLICY_ERROR),
                               WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT,
                               "Not allowed to use restricted network port", e->target});
                }
                break;
            case WEBKIT_LOAD_FINISHED:
                if (e->retrying) return;  // the refused certificate's load; its retry follows
                v.cancelTimeout();
                e->request.reset();
                if (!e->failed) {
                    if (v.delegate_) v.delegate_->didFinishLoad(v);
                    v.refreshSnapshot();
                }
                break;
        }
    }

    static std::string currentUri(WebKitWebView* view) {
        const char* uri = webkit_web_view_get_uri(view);
        return uri ? uri : "";
    }

    // True when the load committed an empty document although it was for an address of
    // another scheme.
    bool blockedAsBlank() const {
        return currentUri(view) == "about:blank" && !target.empty() && lowerScheme(target) != "about";
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
        auto* e = static_cast<Engine*>(data);
        if (e->retrying) return TRUE;
        // The engine sometimes drops a fresh load with a bare I/O cancellation (seen on a busy
        // machine, on a connection made right after one to another server ended); its own
        // cancellations (a newer navigation, a stop) carry its error domain. A requested page is
        // asked for again, as the same load, a few times with a short pause of the engine's own
        // loop; the request's time-out still ends it.
        if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED && e->request &&
            !e->failed && e->reloadsAfterCancel < kReloadsAfterCancel) {
            ++e->reloadsAfterCancel;
            e->retrying = true;
            e->decided = e->request->url;
            auto* handle = new std::weak_ptr<WebView*>(e->handle);
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, kReloadPauseMs,
                [](gpointer data) -> gboolean {
                    auto h = static_cast<std::weak_ptr<WebView*>*>(data)->lock();
                    if (h && *h) {
                        Engine& engine = *(*h)->engine_;
                        if (engine.retrying && engine.request) engine.load(*engine.request);
                    }
                    return G_SOURCE_REMOVE;
                },
                handle, [](gpointer data) { delete static_cast<std::weak_ptr<WebView*>*>(data); });
            return TRUE;
        }
        if (e->refusedCertificate) {
            e->refusedCertificate = false;
            e->owner->failNow({std::string(kWebViewErrorDomain), kWebViewErrorUntrustedCertificate,
                               "the server's certificate is not trusted", uri ? uri : ""});
            return TRUE;
        }
        e->owner->failNow({g_quark_to_string(error->domain), error->code,
                           error->message ? error->message : "", uri ? uri : ""});
        return TRUE;  // no error page: the page stays as it was
    }

    static gboolean onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags, gpointer data) {
        auto* e = static_cast<Engine*>(data);
        const std::string url = uri ? uri : "";
        if (e->anchorsAccept(certificate, url)) {
            GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
            if (parsed && g_uri_get_host(parsed)) {
                webkit_web_context_allow_tls_certificate_for_host(detail::webContext(), certificate,
                                                                 g_uri_get_host(parsed));
                g_uri_unref(parsed);
                e->retrying = true;
                e->decided = url;
                if (e->request && e->request->url == url) {
                    e->load(*e->request);
                } else {
                    webkit_web_view_load_uri(e->view, url.c_str());
                }
                return TRUE;
            }
            if (parsed) g_uri_unref(parsed);
        }
        // Refused: the engine ends the load as it does for any failure (load-failed), which
        // reports it with the certificate's error.
        e->refusedCertificate = true;
        return FALSE;
    }

    void evaluate(const std::string& script, ScriptDone done);

    void load(const Request& r) {
        WebKitURIRequest* request = webkit_uri_request_new(r.url.c_str());
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
            for (const auto& [name, value] : r.headers) {
                soup_message_headers_replace(headers, name.c_str(), value.c_str());
            }
        }
        webkit_web_view_load_request(view, request);
        g_object_unref(request);
    }
};

WebView::WebView(const ui::Rect& frame, WebViewSettings settings)
    : ui::View(frame), settings_(std::move(settings)) {
    std::string reason;
    if (!detail::startEngine(&reason)) {
        if (settings_.errorLog) {
            settings_.errorLog("web view: no web engine: " + reason);
        } else {
            std::fprintf(stderr, "velto: ERROR: web view: no web engine: %s\n", reason.c_str());
        }
        return;
    }
    detail::retainPump();
    engine_ = std::make_unique<Engine>();
    Engine& e = *engine_;
    e.owner = this;
    e.handle = std::make_shared<WebView*>(this);
    e.cancellable = g_cancellable_new();
    e.readAnchors(settings_.trustAnchorsFile);
    e.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", detail::webContext(), nullptr));
    WebKitSettings* s = webkit_web_view_get_settings(e.view);
    // Pages are painted from snapshots: no GPU path.
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    e.window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(e.window), GTK_WIDGET(e.view));
    g_signal_connect(e.view, "decide-policy", G_CALLBACK(Engine::onDecidePolicy), &e);
    g_signal_connect(e.view, "load-changed", G_CALLBACK(Engine::onLoadChanged), &e);
    g_signal_connect(e.view, "load-failed", G_CALLBACK(Engine::onLoadFailed), &e);
    g_signal_connect(e.view, "load-failed-with-tls-errors", G_CALLBACK(Engine::onTlsErrors), &e);
    setFrame(frame);
    gtk_widget_show_all(e.window);
}

WebView::~WebView() {
    cancelTimeout();
    if (engine_) {
        engine_.reset();
        detail::releasePump();
    }
}

void WebView::setTransportRules(const std::string& trustAnchorsFile, bool allowPlainHttp) {
    settings_.allowPlainHttp = allowPlainHttp;
    settings_.trustAnchorsFile = trustAnchorsFile;
    if (engine_) engine_->readAnchors(trustAnchorsFile);
}

void WebView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    if (!engine_) return;
    const int w = std::max(1, int(frame.width() + 0.5));
    const int h = std::max(1, int(frame.height() + 0.5));
    gtk_widget_set_size_request(GTK_WIDGET(engine_->view), w, h);
    gtk_window_resize(GTK_WINDOW(engine_->window), w, h);
}

void WebView::failNow(WebViewError error) {
    cancelTimeout();
    if (engine_) {
        if (engine_->failed) return;
        engine_->failed = true;
        engine_->request.reset();
        engine_->retrying = false;
    }
    if (delegate_) delegate_->didFailLoad(*this, error);
}

bool WebView::refusesPlainHttp(const std::string& url) const {
    if (settings_.allowPlainHttp || lowerScheme(url) != "http") return false;
    engine_->logError("web view: plain http refused: " + url);
    return true;
}

void WebView::failPlainHttp(const std::string& url) {
    // A navigation that never became a load: the load in progress, if any, goes on.
    if (delegate_) {
        delegate_->didFailLoad(*this, {std::string(kWebViewErrorDomain), kWebViewErrorPlainHttpRefused,
                                       "plain http is not allowed", url});
    }
}

void WebView::startTimeout(std::chrono::milliseconds timeout) {
    cancelTimeout();
    std::weak_ptr<WebView*> handle = engine_->handle;
    timeoutId_ = MainLoop::main().postAfter(timeout, [handle] {
        auto h = handle.lock();
        if (!h || !*h) return;
        WebView& v = **h;
        v.timeoutId_ = 0;
        const std::string url = v.engine_->request ? v.engine_->request->url : v.url();
        v.failNow({std::string(kWebViewErrorDomain), kWebViewErrorTimedOut, "the request timed out", url});
        webkit_web_view_stop_loading(v.engine_->view);
    });
}

void WebView::cancelTimeout() {
    if (timeoutId_) MainLoop::main().cancel(timeoutId_);
    timeoutId_ = 0;
}

void WebView::loadRequest(const Request& request) {
    if (!engine_) {
        failNow({std::string(kWebViewErrorDomain), kWebViewErrorNoEngine, "no web engine", request.url});
        return;
    }
    if (refusesPlainHttp(request.url)) {
        failPlainHttp(request.url);
        return;
    }
    std::string method = request.method;
    for (char& c : method) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!method.empty() && method != "GET") {
        engine_->logError("web view: a page load is GET only, not " + request.method + ": " + request.url);
        engine_->failed = false;
        failNow({std::string(kWebViewErrorDomain), kWebViewErrorUnsupportedMethod,
                 "a page load is GET only", request.url});
        return;
    }
    engine_->failed = false;
    engine_->retrying = false;
    engine_->decided.clear();
    engine_->request = request;
    engine_->reloadsAfterCancel = 0;
    startTimeout(request.timeout);
    engine_->whenNoSnapshot([e = engine_.get(), request] { e->load(request); });
}

void WebView::loadHtml(const std::string& html, const std::string& baseUrl) {
    if (!engine_) return;
    engine_->request.reset();
    engine_->whenNoSnapshot([e = engine_.get(), html, baseUrl] {
        webkit_web_view_load_html(e->view, html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
    });
}

void WebView::stopLoading() {
    cancelTimeout();
    if (!engine_) return;
    engine_->request.reset();
    webkit_web_view_stop_loading(engine_->view);
}

bool WebView::isLoading() const { return engine_ && webkit_web_view_is_loading(engine_->view); }

bool WebView::canGoBack() const { return engine_ && webkit_web_view_can_go_back(engine_->view); }

void WebView::goBack() {
    if (engine_) engine_->whenNoSnapshot([e = engine_.get()] { webkit_web_view_go_back(e->view); });
}

std::string WebView::url() const {
    if (!engine_) return {};
    const char* uri = webkit_web_view_get_uri(engine_->view);
    return uri ? uri : "";
}

namespace {

struct Pending {
    std::weak_ptr<WebView*> handle;
    WebView::ScriptDone scriptDone;
    std::function<void(bool)> snapshotDone;
};

}  // namespace

void WebView::evaluateScript(const std::string& script, ScriptDone done) {
    if (!engine_) {
        if (done) done(std::nullopt, "no web engine");
        return;
    }
    engine_->whenNoSnapshot([e = engine_.get(), script, done = std::move(done)]() mutable {
        e->evaluate(script, std::move(done));
    });
}

void WebView::Engine::evaluate(const std::string& script, ScriptDone done) {
    auto* pending = new Pending{handle, std::move(done), {}};
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), gssize(script.size()), nullptr, nullptr, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            auto h = p->handle.lock();
            const bool live = h && *h;
            std::optional<std::string> json;
            std::string message;
            if (value) {
                GChars text(jsc_value_to_json(value, 0));
                json = text ? std::string(text.get()) : std::string("null");
                g_object_unref(value);
            } else {
                message = error && error->message ? error->message : "script failed";
            }
            if (error) g_error_free(error);
            if (live && p->scriptDone) p->scriptDone(std::move(json), std::move(message));
        },
        pending);
}

void WebView::refreshSnapshot(std::function<void(bool)> done) {
    if (!engine_) {
        if (done) done(false);
        return;
    }
    auto* pending = new Pending{engine_->handle, {}, std::move(done)};
    ++engine_->snapshotsInFlight;
    webkit_web_view_get_snapshot(
        engine_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, engine_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            auto h = p->handle.lock();
            if (!h || !*h) {
                if (surface) cairo_surface_destroy(surface);
                return;
            }
            WebView& v = **h;
            Engine& e = *v.engine_;
            if (surface) {
                if (e.snapshot) cairo_surface_destroy(e.snapshot);
                e.snapshot = surface;
                ++v.snapshots_;
            }
            if (--e.snapshotsInFlight == 0) {
                auto waiting = std::move(e.afterSnapshot);
                e.afterSnapshot.clear();
                for (auto& fn : waiting) fn();
            }
            // The view may be gone after the waiting work; done only when it is not.
            if (p->snapshotDone && *h) p->snapshotDone(surface != nullptr);
        },
        pending);
}

void WebView::draw(ui::DrawContext& context) const {
    if (!engine_ || !engine_->snapshot) return;
    cairo_surface_t* s = engine_->snapshot;
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0) return;
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, bounds().width(), bounds().height());
    cairo_clip(cr);
    cairo_scale(cr, bounds().width() / w, bounds().height() / h);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace velto::port::webview
