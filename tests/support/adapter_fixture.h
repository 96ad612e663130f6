#pragma once
// A runtime context on recording services, but with the real timers, the real built-in scripts
// and the velto_native rows: the page adapter runs as it does in the product, driven frame by
// frame on the virtual clock. The engine records the source names it evaluates.
#include <string>
#include <vector>

#include "tests/support/context_fixture.h"

namespace velto::test {

class AdapterTest : public ContextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the runtime mode and starts the context with the built-in scripts.
    void start(int mode = 0);
    // Mode 1's launch takes the global velto_native away from the game's scripts; a test that
    // drives the native services directly from script puts the core object back under it.
    void exposeCoreObject();
    // The string form of a script expression's value ("<exception: ...>" when it throws).
    std::string js(const std::string& expression);
    // Runs n frames of dt seconds.
    void frames(int n, float dt = 1.0f / 60);
    // Remakes the context with the product's wiring of what scripts reach (the engine's classes
    // and rows, the canvases' host, the WebGL and 2D hosts); its other services stay recording.
    void useProductScriptServices();
    // Remakes the context on fresh recording services with the velto_native rows, the product's
    // script classes, canvases' host and WebGL host, and the entry page loader's DOM parser: the
    // DOM a page's scripts see (the engine no longer records source names).
    void useProductPageServices();
    // A size x size screen drawable on the context's GL framebuffer, the context current.
    void attachScreen(int size);

    // Source names that the engine evaluated, in order.
    std::vector<std::string> evaluated;
};

}  // namespace velto::test
