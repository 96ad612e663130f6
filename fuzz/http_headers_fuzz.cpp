// The "#header" side-file reader and the header list over arbitrary bytes: a side file (as the
// cache reads it back from disk), its freshness decision, the conditional-header readers, the
// charset and Cache-Control readers, and the JSON handed to scripts. Besides memory safety it
// checks what the cache relies on: a serialized list parses back to the same list, the JSON is
// always valid, and a merge over a list leaves every merged name with the merged value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "runtime/core/logger.h"
#include "runtime/web/http/http_header.h"
#include "runtime/web/http/http_task.h"
#include "runtime/web/http/resource_cache.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Texts that are not JSON objects are logged: not to the console, thousands a second.
    static bool quiet = [] {
        velto::setConsoleSink([](int, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    velto::HttpResponseHeader list;
    list.parse(text);

    // Side-file text in and out: the same pairs again.
    velto::HttpResponseHeader again;
    again.parse(velto::serializeHeaders(list));
    check(again.pairs() == list.pairs());

    // What scripts receive must parse, with one member per pair.
    std::string json = velto::headersToJson(list);
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    check(!doc.HasParseError() && doc.IsObject() && doc.MemberCount() == list.size());

    // The readers the freshness decision and the conditional request use.
    velto::CacheControl cc;
    velto::getCacheControl(list, cc);
    check(cc.maxAge <= 2147483647u);
    int64_t t = 0;
    velto::getDate(list, t);
    velto::getExpires(list, t);
    velto::getLastModified(list, t);
    velto::getResponseTime(list, t);
    velto::getSaveTime(list, t);
    velto::getResponseCode(list);
    velto::getContentTypeCharset(list);
    velto::ResourceCache::judgeFreshness(list, 1700000000, 1699990000);
    velto::ResourceCache::judgeFreshness(list, INT64_MAX / 2, 0);

    // Cache-Control over the raw bytes, and a merge of the list over a fixed one.
    velto::CacheControl raw;
    velto::parseCacheControl(raw, text);
    velto::HttpResponseHeader base;
    base.parse("Date: Mon, 01 Jan 2024 00:00:00 GMT\r\nETag: \"x\"\r\n");
    base.merge(list);
    for (const auto& [name, value] : list) {
        // The last value of a name in list is what base holds for it now.
        std::string last;
        for (const auto& [n, v] : list) {
            if (velto::headerNameEquals(n, name)) last = v;
        }
        check(base.get(name) == last);
    }

    // A header object from a script.
    velto::RequestInfo request;
    velto::parseHeaderText(request, text);
    for (const auto& line : request.headers) {
        check(line.find_first_of("\r\n") == std::string::npos);
    }
    return 0;
}
