/*
 * Builds the context that adapter tests run in: a table of recording services with the native
 * table added, in which chosen entries are swapped for the product's before makeContext takes it.
 * SetUp makes a first context, and a useProduct call makes another from its own table, so a test
 * picks its services before start(), which sets the run options and then starts the context.
 */
#include "tests/support/adapter_fixture.h"

#include <cstdlib>

#include "runtime/context/entry_page_loader.h"
#include "runtime/context/native_table.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/script_engine.h"
#include "tests/support/recording_services.h"

namespace velto::test {

namespace {

// Notes each script's url before evaluating it, so a script that fails is still listed and an
// outer script comes before those it evaluates. The list is held by reference and must outlive the
// engine.
class NamingEngine final : public ScriptEngine {
public:
    NamingEngine(NativeContext* c, std::vector<std::string>& names)
        : ScriptEngine(c, c->services().script), names_(names) {}
    void evaluate(std::string_view source, std::string_view url, int startingLine) override {
        names_.emplace_back(url);
        ScriptEngine::evaluate(source, url, startingLine);
    }

private:
    std::vector<std::string>& names_;
};

}  // namespace

void AdapterTest::SetUp() {
    ContextTest::SetUp();
    RuntimeServices table = recordingServices(trace, hooks);
    NativeTable::addTo(table);
    table.scriptEngine = [this](NativeContext* c) { return std::make_unique<NamingEngine>(c, evaluated); };
    makeContext(std::move(table));
    hooks.pageEndsOnParse = false;
}

void AdapterTest::TearDown() { ContextTest::TearDown(); }

// Starts from a copy of the current context's table, so the engine factory set in SetUp, and with
// it the record in `evaluated`, carries over.
void AdapterTest::useProductScriptServices() {
    const RuntimeServices product = RuntimeServices::standard();
    RuntimeServices table = ctx->services();
    table.script = product.script;
    table.canvasHost = product.canvasHost;
    table.webgl = product.webgl;
    table.canvas2d = product.canvas2d;
    makeContext(std::move(table));
}

// Starts from a fresh table instead, without SetUp's NamingEngine factory.
void AdapterTest::useProductPageServices() {
    RuntimeServices table = recordingServices(trace, hooks);
    NativeTable::addTo(table);
    const RuntimeServices product = RuntimeServices::standard();
    table.script = product.script;
    table.canvasHost = product.canvasHost;
    table.webgl = product.webgl;
    table.domParser = EntryPageLoader::makeDomParser;
    makeContext(std::move(table));
}

void AdapterTest::attachScreen(int size) {
    ctx->glContext()->makeCurrent();
    auto screen = port::LayerDrawable::create(size, size);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->attach(ctx->glContext()->framebuffer()));
    // Kept only once attached; a failed assertion above returns from this helper alone, not from
    // the calling test.
    drawable = std::move(screen);
    ctx->glContext()->setSize(size, size);
}

void AdapterTest::start(int mode) {
    RuntimeOptions::set(option_keys::kRuntimeMode, std::to_string(mode));
    RuntimeOptions::set(option_keys::kEntry, "");
    startContext();
}

void AdapterTest::exposeCoreObject() {
    ScriptEngine* engine = ctx ? ctx->scriptEngine() : nullptr;
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(ctx->coreObject(), nullptr);
    JSContextRef c = engine->context();
    JSStringRef name = JSStringCreateWithUTF8CString("velto_native");
    JSObjectSetProperty(c, JSContextGetGlobalObject(c), name, ctx->coreObject()->jsObject(),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(name);
}

std::string AdapterTest::js(const std::string& expression) { return scriptValue(ctx.get(), expression); }

void AdapterTest::frames(int n, float dt) {
    for (int i = 0; i < n; ++i) {
        // The clock moves before the frame runs; a dt of 0.5 advances it 500000 microseconds.
        driver.advance(std::chrono::microseconds(int64_t(dt * 1e6f)));
        frame(dt);
    }
}

}  // namespace velto::test
