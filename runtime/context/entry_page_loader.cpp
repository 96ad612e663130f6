/*
 * Carries out the DOM parser's requests through one context's network, cache and script engine.
 * Each script request wraps the parser's continuation in a listener, and a later success, failure
 * or timeout resumes the parse through it. Without a context or the service needed, a fetch fails
 * through that listener and the other calls do nothing or return an empty value.
 */
#include "runtime/context/entry_page_loader.h"

#include <cinttypes>

#include "runtime/context/native_context.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/web/http/request_info.h"
#include "runtime/web/http/resource_cache.h"

namespace velto {

DomParserService* EntryPageLoader::makeDomParser(NativeContext* context) {
    return new DomParser(std::make_unique<EntryPageLoader>(context));
}

CanvasHost* EntryPageLoader::canvasHost() { return context_ ? context_->canvasHost() : nullptr; }

int64_t EntryPageLoader::loadUrl(const std::string& url, std::unique_ptr<ScriptLoadContinuation> next) {
    auto request = std::make_unique<RequestInfo>();
    request->url = url;
    request->type = RequestInfo::kGetCached;
    auto listener = std::make_unique<EntryPageRequestListener>(std::move(next));
    if (!context_ || !context_->network()) {
        // No network: the script fails in a later drain, as a failed request would (the parser
        // must not hear back from inside its own call).
        std::shared_ptr<EntryPageRequestListener> failed(listener.release());
        const std::string record = JsonObject().add("url", url).add("code", 0).text();
        // The shared pointer keeps the closure copyable, which a captured unique_ptr would not,
        // and holds the continuation until the task has run or been dropped.
        AsyncTaskPool::postToMainThread([failed, record] { failed->onError(record); });
        return -1;
    }
    const uint32_t id = context_->network()->submitAsync(std::move(request), std::move(listener));
    // Widening the unsigned id to 64 bits keeps even 4294967295 positive, so a real id cannot be
    // mistaken for -1.
    return id == Network::kNoRequestId ? -1 : int64_t(id);
}

void EntryPageLoader::runCachedScript(const std::string& url) {
    if (context_ && context_->scriptEngine()) context_->scriptEngine()->require(url);
}

void EntryPageLoader::evaluateScript(const std::string& source, const std::string& url, int line) {
    if (context_ && context_->scriptEngine()) context_->scriptEngine()->evaluate(source, url, line);
}

void EntryPageLoader::onPageLoaded() {
    if (!context_) return;
    // The core object hears of the page's end while the context is still in its earlier state.
    // Without a core object the call is skipped, but the state still changes.
    if (BoundObject* core = context_->coreObject())
        BoundObject::callMethod(core, ScriptValueType::Undefined, "onHtmlLoaded", 0, nullptr).release();
    context_->setState(NativeContext::kStateStarting);
}

// The parser's formats are its own literals with one "%s".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void EntryPageLoader::logError(const char* format, const char* arg) {
    nativeLog(LogError, format ? format : "%s", arg ? arg : "");
}
#pragma GCC diagnostic pop

std::string EntryPageLoader::charsetOf(const std::string& url) {
    if (!context_ || !context_->network()) return {};
    return context_->network()->cache().getCachedCharset(url);
}

void EntryPageRequestListener::onSuccess(const std::string& url, const std::string& path) {
    // status_ starts at 0 and is set by onHeader, so a body that arrives with no status reported
    // counts as a failure. A delivered 404 goes to onError with code 404.
    if (status_ == 200) {
        // Moving next_ out leaves it null, so a second outcome cannot resume the parse again.
        if (auto next = std::move(next_)) next->onScriptLoaded(url);
        return;
    }
    onError(JsonObject().add("url", url).add("path", path).add("code", int64_t(status_)).text());
}

void EntryPageRequestListener::onError(const std::string& record) {
    ExternalInterface::sendLoadError(record);
    if (auto next = std::move(next_)) next->onScriptFailed(record);
}

void EntryPageRequestListener::onTimeout(const std::string& record) {
    ExternalInterface::sendLoadError(record);
    if (auto next = std::move(next_)) next->onScriptTimeout(record);
}

}  // namespace velto
