// Arbitrary bytes as the JSON texts that pages, packages and servers hand the runtime: the
// reader takes them or refuses them with one line, never builds a value deeper than its bound,
// and what it takes writes back and reads again. The same bytes then go to the host-message
// channel as a page's message and as a load-error record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "runtime/core/logger.h"
#include "runtime/core/script/external_interface.h"
#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/json_writer.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The most containers open at once in the value, counted without recursion.
int depthOf(const rapidjson::Value& root) {
    int deepest = 0;
    std::vector<std::pair<const rapidjson::Value*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [v, depth] = stack.back();
        stack.pop_back();
        if (v->IsArray()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& e : v->GetArray()) stack.emplace_back(&e, depth + 1);
        } else if (v->IsObject()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& m : v->GetObject()) stack.emplace_back(&m.value, depth + 1);
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto;
    static bool quiet = [] {
        setConsoleSink([](int, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    rapidjson::Document doc;
    const JsonRead read = readJson(text, doc);
    if (read.ok()) {
        check(read.error.empty());
        check(depthOf(doc) <= kMaxJsonNesting);
        // (Not to the same text: RapidJSON's fast number reading may end a unit off in the
        // last place, and a number written back may read a unit off again.)
        const std::string written = jsonToString(doc);
        rapidjson::Document again;
        check(readJson(written, again).ok());
        check(depthOf(again) == depthOf(doc));
    } else {
        check(doc.IsNull());
        check(!read.error.empty() && read.error.find('\n') == std::string::npos);
    }
    rapidjson::Document object;
    const JsonRead asObject = readJsonObject(text, object);
    check(asObject.ok() == (read.ok() && doc.IsObject()));
    check(asObject.tooDeep() == read.tooDeep());

    // No handler is registered: each is at most a line in the log.
    ExternalInterface::callFromScript(text);
    ExternalInterface::sendLoadError(text);
    return 0;
}
