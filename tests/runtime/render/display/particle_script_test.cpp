// Particle systems driven from script as the page adapter drives them: NrNode(10), commands 904
// and 903 through nrUpdate, and nrUpdateCallbackList with the elapsed milliseconds of each
// frame. "oncomplete" is a script method of the node's object.
#include <gtest/gtest.h>

#include "runtime/render/display/model/native_render.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

class ParticleScript : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        useProductScriptServices();
        start();
        // send(words): one command buffer, numbers as the writer stores them (floats as bits
        // where the command wants floats: the caller passes {f: value}).
        ASSERT_EQ(js(R"((function () {
            velto_native.nrInit();
            globalThis.send = function (words) {
                var buf = new ArrayBuffer((words.length + 2) * 4);
                var u = new Uint32Array(buf), f = new Float32Array(buf);
                u[0] = 1; u[1] = words.length + 2;
                for (var i = 0; i < words.length; ++i) {
                    var w = words[i];
                    if (typeof w === 'object') f[i + 2] = w.f; else u[i + 2] = w;
                }
                velto_native.nrUpdate(u);
            };
            // 904 with (key, value) pairs.
            globalThis.startWith = function (node, pairs) {
                var words = [904, node.nativeId, pairs.length];
                for (var i = 0; i < pairs.length; ++i) words.push({f: pairs[i]});
                send(words);
            };
            return 'ready';
        })())"), "ready");
    }
    void TearDown() override {
        AdapterTest::TearDown();
        // The context ends the display list only when the nativeRender option is on; these
        // tests call nrInit without it.
        NativeRender::shutdown();
    }
};

TEST_F(ParticleScript, OncompleteIsCalledOnceForALimitedEmissionAndNeverForAnUnlimitedOne) {
    // Lifespan 300 ms, three at most (one every 100 ms); emission for 500 ms or unlimited (-1).
    EXPECT_EQ(js(R"((function () {
        var calls = {limited: 0, unlimited: 0};
        var limited = new velto_native.NrNode(10), unlimited = new velto_native.NrNode(10);
        limited.oncomplete = function () { calls.limited++; };
        unlimited.oncomplete = function () { calls.unlimited++; };
        startWith(limited, [10, 300, 3, 3, 2, 500]);
        startWith(unlimited, [10, 300, 3, 3, 2, -1]);
        var completedAt = -1;
        for (var frame = 0; frame < 100; ++frame) {
            velto_native.nrUpdateCallbackList(100);
            if (calls.limited && completedAt < 0) completedAt = frame;
        }
        return [calls.limited, calls.unlimited, completedAt].join();
    })())"),
              "1,0,7");
}

TEST_F(ParticleScript, OncompleteMayDestroyTheNodeAndTheOthersStillRun) {
    // The first system completes at once (no emission time) and its handler destroys it
    // (command 140) and starts another; the second keeps emitting in the same walk.
    EXPECT_EQ(js(R"((function () {
        var log = [];
        var a = new velto_native.NrNode(10), b = new velto_native.NrNode(10);
        a.oncomplete = function () {
            log.push('a');
            send([140, a.nativeId]);
            var c = new velto_native.NrNode(10);
            c.oncomplete = function () { log.push('c'); };
            startWith(c, [10, 100, 3, 1, 2, 0]);
        };
        startWith(a, [10, 100, 3, 1, 2, 0]);
        startWith(b, [10, 1000, 3, 10, 2, -1]);
        velto_native.nrUpdateCallbackList(16);
        velto_native.nrUpdateCallbackList(16);
        return log.join() + '|' + a.nativeId;
    })())"),
              "a,c|-1");
}

TEST_F(ParticleScript, StopLeavesTheListSoNoCompletionFollows) {
    EXPECT_EQ(js(R"((function () {
        var n = 0;
        var p = new velto_native.NrNode(10);
        p.oncomplete = function () { n++; };
        startWith(p, [10, 300, 3, 3, 2, 500]);
        velto_native.nrUpdateCallbackList(100);
        send([903, p.nativeId, 1]);
        for (var i = 0; i < 20; ++i) velto_native.nrUpdateCallbackList(100);
        return String(n);
    })())"),
              "0");
}

}  // namespace
}  // namespace velto::test
