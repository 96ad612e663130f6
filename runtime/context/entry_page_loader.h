#pragma once
// The entry page loader: the DOM parser's host in the runtime. The DOM parser calls it to fetch a
// script through the context's network (type 0, answered from the resource cache when possible),
// to run a fetched script, to evaluate inline script text and, at the end of the page, to tell
// the page adapter "onHtmlLoaded" and move the context to starting.
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/web/dom/dom_parser.h"
#include "runtime/web/http/network.h"

namespace velto {

class NativeContext;

class EntryPageLoader final : public DomParserHost {
public:
    explicit EntryPageLoader(NativeContext* context) : context_(context) {}

    // A DOM parser over a new loader for context, with its creation reference (the shape of the
    // services table's DOM parser slot).
    static DomParserService* makeDomParser(NativeContext* context);

    int64_t loadUrl(const std::string& url, std::unique_ptr<ScriptLoadContinuation> next) override;
    void runCachedScript(const std::string& url) override;
    void evaluateScript(const std::string& source, const std::string& url, int line) override;
    void onPageLoaded() override;
    void logError(const char* format, const char* arg) override;
    std::string charsetOf(const std::string& url) override;
    CanvasHost* canvasHost() override;

private:
    NativeContext* context_;
};

// Between the network and the parser's continuation for one script request: a status other than
// 200 is a failure, and every failure goes to the host as "@onError" before the parse goes on.
class EntryPageRequestListener final : public NetworkListener {
public:
    explicit EntryPageRequestListener(std::unique_ptr<ScriptLoadContinuation> next)
        : next_(std::move(next)) {}

    void onSuccess(const std::string& url, const std::string& path) override;
    void onSuccessData(const std::string&, const uint8_t*, uint64_t, bool) override {}
    void onError(const std::string& record) override;
    void onTimeout(const std::string& record) override;
    void onHeader(const std::string&, int32_t status) override { status_ = status; }
    void onAbort() override {}

private:
    std::unique_ptr<ScriptLoadContinuation> next_;
    int32_t status_ = 0;
};

}  // namespace velto
