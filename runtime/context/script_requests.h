#pragma once
// Resource and HTTP requests from scripts: the velto_native rows loadResource, loadResourceSync,
// httpRequest, abortNetworkTask and readResource build a RequestInfo, hand it with an
// HttpRequestListener to the current context's network service, and read local resources through
// the resource cache and the async task pool. The listener turns the network's main-thread calls
// into calls on the script's callback object.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/script/bound_object.h"
#include "runtime/web/http/network.h"

namespace velto {

// One per request: holds the callback object until the network deletes it after the final call.
class HttpRequestListener final : public NetworkListener {
public:
    HttpRequestListener(std::string url, BoundObject* callbacks);
    ~HttpRequestListener() override;

    void onSuccess(const std::string& url, const std::string& path) override;
    void onSuccessData(const std::string& url, const uint8_t* data, uint64_t length,
                       bool rawData) override;
    void onError(const std::string& record) override;
    void onTimeout(const std::string& record) override;
    void onHeader(const std::string& headersJson, int32_t status) override;
    void onAbort() override;

    const std::string& url() const { return url_; }

private:
    std::string url_;
    ObjectRef<BoundObject> callbacks_;
};

class ScriptRequests {
public:
    // Request type code of a method text (any case); "get" gives plainGet ? kGet : kGetCached.
    static int32_t requestType(std::string_view method, bool plainGet);

    // The rows, with the engine's callback signature.
    static JSValueRef loadResource(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                   const JSValueRef argv[], JSValueRef*);
    static JSValueRef loadResourceSync(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                       const JSValueRef argv[], JSValueRef*);
    static JSValueRef httpRequest(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef*);
    static JSValueRef abortNetworkTask(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                       const JSValueRef argv[], JSValueRef*);
    static JSValueRef readResource(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                   const JSValueRef argv[], JSValueRef*);
};

}  // namespace velto
