// Pages using window.indexedDB through the page adapter, on the real engine, task pool and
// SQLite files under the context's work directory: open with its upgrade, every store
// operation, cursors that change the store, unique indexes, texts with every UTF-16 unit, a
// completion whose database object the page dropped, the player's stop closing everything, and
// a deletion the device could not keep answered as an error.
#include <gtest/gtest.h>

#include "runtime/context/runtime_services.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/web/indexeddb/indexeddb.h"
#include "runtime/core/files/file_utils.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"

namespace velto::test {
namespace {

class IdbPage : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        restart();
    }
    void TearDown() override {
        AdapterTest::TearDown();
        IndexedDBBackend::closeAll();
    }
    // A new context with the product's script classes and its IndexedDB stop step.
    void restart() {
        useProductScriptServices();
        RuntimeServices table = ctx->services();
        table.indexedDbCloseAll = RuntimeServices::standard().indexedDbCloseAll;
        makeContext(std::move(table));
        start();
        ASSERT_EQ(js(R"((function () {
            globalThis.log = [];
            // Records the outcome of a request under a label.
            globalThis.track = function (label, request) {
                request.onsuccess = function (e) {
                    var r = e.target.result;
                    log.push(label + '=' + (r === undefined ? 'undefined' : JSON.stringify(r)));
                };
                request.onerror = function (e) { log.push(label + '!' + e.target.error.name); };
                return request;
            };
            return typeof indexedDB.open;
        })())"),
                  "function");
    }
    // Runs statements in the page.
    void run(const std::string& body) { EXPECT_EQ(js("(function () {" + body + "\nreturn 'ran'; })()"), "ran"); }
    // Frames until the page's log has n entries (at most 30); the log joined by " ".
    std::string logAfter(size_t n) {
        for (int i = 0; i < 30 && js("log.length") != std::to_string(n); ++i) frames(1);
        const std::string text = js("log.join(' ')");
        js("log = []");
        return text;
    }
    // Opens "game" at version 1 with a store "saves" keyed by slot and a unique index on name;
    // the database is globalThis.db.
    void openGame() {
        run(R"(
            var req = indexedDB.open('game', 1);
            req.onupgradeneeded = function (e) {
                log.push('upgrade:' + e.target.transaction.mode);
                var s = e.target.result.createObjectStore('saves', {keyPath: 'slot'});
                s.createIndex('byName', 'name', {unique: true});
            };
            req.onsuccess = function (e) { globalThis.db = e.target.result; log.push('success'); };
            req.onerror = function () { log.push('error'); };
            )");
    }
};

TEST_F(IdbPage, OpenUpgradesThenSucceedsAndEveryStoreOperationAnswers) {
    openGame();
    EXPECT_EQ(logAfter(2), "upgrade:versionchange success");
    run(R"(
        var st = db.transaction(['saves'], 'readwrite').objectStore('saves');
        track('add1', st.add({slot: 'a', name: 'Ann', hp: 3}));
        track('add2', st.add({slot: 'b', name: 'Bob', hp: 5, gear: {sword: 1}}));
        track('dup', st.add({slot: 'a', name: 'X'}));
        track('unique', st.add({slot: 'c', name: 'Ann'}));
        track('put', st.put({slot: 'b', name: 'Bob', hp: 6}));
        track('get', st.get('b'));
        track('missing', st.get('zz'));
        track('count', st.count());
        track('countKey', st.count('a'));
        track('getAll', st.getAll());
        track('keys', st.getAllKeys());
        track('getKey', st.getKey('a'));
        track('delete', st.delete('a'));
        track('after', st.getAllKeys());
        track('clear', st.clear());
        track('empty', st.count());
        )");
    EXPECT_EQ(logAfter(16),
              "add1=\"a\" add2=\"b\" dup!UnknownError unique!UnknownError put=\"\" "
              "get={\"slot\":\"b\",\"name\":\"Bob\",\"hp\":6} missing=undefined count=2 countKey=1 "
              "getAll=[{\"slot\":\"a\",\"name\":\"Ann\",\"hp\":3},{\"slot\":\"b\",\"name\":\"Bob\",\"hp\":6}] "
              "keys=[\"a\",\"b\"] getKey=\"a\" delete=\"\" after=[\"b\"] clear=\"\" empty=0");
    // Values without their key are refused, not stored without one; the store is unchanged.
    run(R"(
        var st = db.transaction('saves', 'readwrite').objectStore('saves');
        track('add', st.add({name: 'Zed'}));
        track('put', st.put({name: 'Zed'}, 'z'));
        track('addNull', st.add(null));
        track('count', st.count());
        )");
    const std::string refused = logAfter(4);
    for (const char* part : {"add!DataError", "put!DataError", "addNull!DataError", "count=0"})
        EXPECT_NE(refused.find(part), std::string::npos) << refused;
    // A second open at the same version succeeds without an upgrade; the store is known.
    openGame();
    EXPECT_EQ(logAfter(1), "success");
    EXPECT_EQ(js("db.objectStoreNames.contains('saves') + ' ' + db.objectStoreNames.contains('nope') + ' ' + "
                 "(db.transaction('nope').objectStore('nope') === null) + ' ' + "
                 "db.transaction('saves').objectStore('saves').keyPath"),
              "true false true slot");
}

TEST_F(IdbPage, CursorsWalkEveryRecordAndTheirUpdatesAndDeletesReachTheStore) {
    openGame();
    ASSERT_EQ(logAfter(2), "upgrade:versionchange success");
    run(R"(
        var st = db.transaction('saves', 'readwrite').objectStore('saves');
        for (var i = 1; i <= 5; i++) st.add({slot: 'k' + i, name: 'n' + i, n: i});
        var seen = [];
        var walk = st.openCursor();
        walk.onsuccess = function (e) {
            var c = e.target.result;
            if (!c) {
                log.push('walked ' + seen.join(','));
                track('rows', st.getAll());
                return;
            }
            seen.push(c.key);
            if (c.value.n % 2 === 0) track('update' + c.key, c.update({slot: c.key, name: c.value.name, n: c.value.n * 10}));
            if (c.value.n === 3) track('delete' + c.key, c.delete());
            if (c.value.n === 5) track('wrongKey', c.update({slot: 'other', n: 0}));
            c.continue();
        };
        )");
    const std::string walked = logAfter(6);
    EXPECT_NE(walked.find("walked k1,k2,k3,k4,k5"), std::string::npos) << walked;
    for (const char* part : {"updatek2=\"\"", "updatek4=\"\"", "deletek3=\"\"", "wrongKey!DataError"})
        EXPECT_NE(walked.find(part), std::string::npos) << walked;
    EXPECT_NE(walked.find("rows=[{\"slot\":\"k1\",\"name\":\"n1\",\"n\":1},{\"slot\":\"k2\",\"name\":\"n2\",\"n\":20},"
                          "{\"slot\":\"k4\",\"name\":\"n4\",\"n\":40},{\"slot\":\"k5\",\"name\":\"n5\",\"n\":5}]"),
              std::string::npos)
        << walked;
    // A key cursor over the index's column, advancing two at a time, ends with null.
    run(R"(
        var keys = [];
        var r = db.transaction('saves').objectStore('saves').index('byName').openKeyCursor();
        r.onsuccess = function (e) {
            var c = e.target.result;
            if (!c) { log.push('keys ' + keys.join(',')); return; }
            keys.push(c.key + (c.value === undefined ? '' : '+value'));
            c.advance(2);
        };
        )");
    EXPECT_EQ(logAfter(1), "keys n1,n4");
}

TEST_F(IdbPage, TextsKeepEveryUnitAndTheFactoryCompares) {
    openGame();
    ASSERT_EQ(logAfter(2), "upgrade:versionchange success");
    run(R"(
        globalThis.odd = 'a\u0000b\ud800c\udc00d\u{1d11e}"\\\'';
        var st = db.transaction('saves', 'readwrite').objectStore('saves');
        track('add', st.add({slot: odd, name: odd + '!'}));
        var r = st.get(odd);
        r.onsuccess = function (e) {
            var v = e.target.result;
            log.push(String(v.slot === odd && v.name === odd + '!'));
        };
        )");
    EXPECT_EQ(logAfter(2), "add=" + js("JSON.stringify(odd)") + " true");
    EXPECT_EQ(js("[indexedDB.cmp('ab', 'a'), indexedDB.cmp('a', 'b'), indexedDB.cmp('', '')].join()"), "1,-1,0");
    EXPECT_EQ(js("(function () { try { new velto_native.indexedDB(); return 'made'; } catch (e) { return String(e); } })()"),
              "TypeError: function is not a constructor");
    // An open without a callbacks object makes nothing.
    run("velto_native.indexedDB.open('silent', 1); velto_native.indexedDB.open('silent', 1, 5);");
    frames(2);
    EXPECT_FALSE(fileExists(FileUtils::getWorkDirectory() + "databases/silent"));
    // Functions of a database object called on anything else do nothing.
    EXPECT_EQ(js("typeof db._native.store_getKeyPath.call({}, 'saves')"), "undefined");
}

TEST_F(IdbPage, NamesThatLookLikeSqlAndRecordsTooWideChangeNothingElse) {
    openGame();
    ASSERT_EQ(logAfter(2), "upgrade:versionchange success");
    run(R"(
        var st = db.transaction('saves', 'readwrite').objectStore('saves');
        track('kept', st.add({slot: 'keep', name: 'K'}));
        db.close();
        var names = ['x"); DROP TABLE saves; --', "'; DELETE FROM saves; '", '[b] c', 'a"b', 'sq\ud800l'];
        var req = indexedDB.open('game', 2);
        req.onupgradeneeded = function (e) {
            names.forEach(function (n) {
                e.target.result.createObjectStore(n, {keyPath: n}).createIndex(n + ' i', n + '2', {unique: true});
            });
        };
        req.onsuccess = function (e) {
            var d = e.target.result;
            names.forEach(function (n, i) {
                var o = {};
                o[n] = 'k' + i;
                o[n + '2'] = n;
                var s = d.transaction(n, 'readwrite').objectStore(n);
                s.add(o);
                var twin = {};
                twin[n] = 'twin';
                twin[n + '2'] = n;
                track('twin' + i, s.add(twin));
                var r = s.get('k' + i);
                r.onsuccess = function (e) { log.push('got' + i + ':' + (e.target.result[n + '2'] === n)); };
            });
            var wide = {slot: 'wide'};
            for (var f = 0; f < 2100; f++) wide['f' + f] = f;
            var saves = d.transaction('saves', 'readwrite').objectStore('saves');
            track('wide', saves.add(wide));
            track('rows', saves.getAll());
        };
    )");
    const std::string text = logAfter(13);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(text.find("got" + std::to_string(i) + ":true"), std::string::npos) << text;
        EXPECT_NE(text.find("twin" + std::to_string(i) + "!UnknownError"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("wide!UnknownError"), std::string::npos) << text;
    EXPECT_NE(text.find("rows=[{\"slot\":\"keep\",\"name\":\"K\"}]"), std::string::npos) << text;
}

TEST_F(IdbPage, ACompletionRunsAfterThePageDroppedItsDatabase) {
    run(R"(
        velto_native.indexedDB.open('plain', 1, {
            onUpgradeNeeded: function (d) { d.db_createObjectStore('s'); log.push('upgrade'); },
            onSuccess: function (d) {
                d.store_add('s', {onSuccess: function () { log.push('added'); }}, {id: 'x'});
                d.store_count('s', {onSuccess: function (n) { log.push('count ' + n); }}, '');
                log.push('opened');
            }
        });
        )");
    for (int i = 0; i < 30 && js("log.length") != "2"; ++i) frames(1);
    // The database object is reachable from no script value now; only the completions hold it.
    ctx->scriptEngine()->collectGarbage();
    BoundObject::processFinalized();
    EXPECT_EQ(logAfter(4), "upgrade opened added count 1");
    EXPECT_EQ(IndexedDBBackend::openCount(), 1u);
}

TEST_F(IdbPage, StopClosesEveryDatabaseAndTheRecordsAreThereAfterARestart) {
    openGame();
    ASSERT_EQ(logAfter(2), "upgrade:versionchange success");
    run(R"(
        var st = db.transaction('saves', 'readwrite').objectStore('saves');
        track('add', st.add({slot: 's1', name: 'kept', score: 99.5}));
        var other = indexedDB.open('second', 3);
        other.onsuccess = function () { log.push('second'); };
        )");
    EXPECT_EQ(logAfter(2), "add=\"s1\" second");
    // One more request still waits for its completion when the player stops.
    run("db.transaction('saves').objectStore('saves').count().onsuccess = function () {};");
    EXPECT_EQ(IndexedDBBackend::openCount(), 2u);
    ctx->stop(true);
    EXPECT_EQ(IndexedDBBackend::openCount(), 0u);
    // Neither the script objects nor the completion dropped unrun keep a database object.
    EXPECT_EQ(IndexedDBDatabase::liveCount(), 0u);
    restart();
    openGame();
    ASSERT_EQ(logAfter(1), "success");
    run("track('get', db.transaction('saves').objectStore('saves').get('s1'));");
    EXPECT_EQ(logAfter(1), "get={\"slot\":\"s1\",\"name\":\"kept\",\"score\":99.5}");
    // Deleting a database closes it: the old object's requests fail, a new open starts over.
    run(R"(
        globalThis.old = db;
        track('deleted', indexedDB.deleteDatabase('game'));
        track('late', old.transaction('saves').objectStore('saves').count());
        )");
    EXPECT_EQ(logAfter(2), "late!UnknownError deleted=undefined");
    openGame();
    EXPECT_EQ(logAfter(2), "upgrade:versionchange success");
}

// A deletion the device could not keep reaches the page as an error, never as a success a power
// cut could undo; once the device keeps it, the same call succeeds.
TEST_F(IdbPage, ADeletionTheDeviceCannotKeepIsAnError) {
    openGame();
    ASSERT_EQ(logAfter(2), "upgrade:versionchange success");
    const std::string folder = FileUtils::getWorkDirectory() + "databases";
    {
        DiskStepFailure failure(port::DiskStep::SyncFolder, folder);
        run("track('deleted', indexedDB.deleteDatabase('game'));");
    }
    EXPECT_EQ(logAfter(1), "deleted!UnknownError");
    DiskStepRecorder steps;
    run("track('deleted', indexedDB.deleteDatabase('game'));");
    EXPECT_EQ(logAfter(1), "deleted=undefined");
    EXPECT_TRUE(steps.folderSynced(folder));
}

}  // namespace
}  // namespace velto::test
