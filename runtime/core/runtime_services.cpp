/*
 * Supplies the table of factories that build a context's subsystems, and wraps Network as one of
 * those services. standard() fills the table with the runtime's own classes, install() puts a copy
 * of another table in its place, and current() picks between the two. Nothing here is locked, so
 * installing must not overlap with reading.
 */
#include "runtime/core/runtime_services.h"

#include <optional>

#include "runtime/core/async_task.h"
#include "runtime/core/entry_page_loader.h"
#include "runtime/core/image_system.h"
#include "runtime/core/native_context.h"
#include "runtime/core/native_table.h"
#include "runtime/core/script_engine.h"
#include "runtime/web/network.h"

namespace velto {

// The sink captures the plain context pointer, so the context must outlive the network. Without a
// context no sink is set.
NetworkService::NetworkService(NativeContext* context) : network_(std::make_unique<Network>(context)) {
    if (context) {
        // The network's error lines go to the FPS board's log, as every other board line.
        network_->setFpsLogSink([context](std::string_view text, int type) { context->sendFpsLog(text, type); });
    }
}

NetworkService::~NetworkService() = default;

void NetworkService::start() { network_->start(); }
void NetworkService::pauseAll() { network_->pauseAll(); }
void NetworkService::resumeAll() { network_->resumeAll(); }
void NetworkService::cancelAll() { network_->cancelAll(); }

uint32_t NetworkService::submitAsync(std::unique_ptr<RequestInfo> request,
                                     std::unique_ptr<NetworkListener> listener) {
    return network_->submitAsync(std::move(request), std::move(listener));
}

ResourceCache& NetworkService::cache() { return network_->cache(); }

RuntimeServices RuntimeServices::standard() {
    RuntimeServices s;
    s.asyncTaskSystem = [](NativeContext* c) { return std::make_unique<AsyncTaskSystem>(c); };
    s.imageSystem = [](NativeContext* c) { return std::make_unique<ImageSystem>(c); };
    s.network = [](NativeContext* c) { return std::make_unique<NetworkService>(c); };
    s.scriptEngine = [](NativeContext* c) { return std::make_unique<ScriptEngine>(c); };
    // The entry page's document, with the entry page loader as its host.
    s.domParser = EntryPageLoader::makeDomParser;
    // Timers, the built-in scripts and the velto_native rows.
    NativeTable::addTo(s);
    return s;
}

namespace {

std::optional<RuntimeServices>& installedTable() {
    static std::optional<RuntimeServices> table;
    return table;
}

}  // namespace

// The standard table is built once, on the first call that finds nothing installed. A reference to
// an installed table shows the new contents after another install, since that assigns in place,
// but it dies with install(nullptr).
const RuntimeServices& RuntimeServices::current() {
    auto& table = installedTable();
    if (!table) {
        static const RuntimeServices fallback = standard();
        return fallback;
    }
    return *table;
}

bool RuntimeServices::installed() { return installedTable().has_value(); }

// The table is copied, so the caller may drop its own afterwards. Null goes back to the standard
// table.
void RuntimeServices::install(const RuntimeServices* table) {
    if (table) {
        installedTable() = *table;
    } else {
        installedTable().reset();
    }
}

}  // namespace velto
