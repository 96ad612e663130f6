/*
 * Slips a thin VFS between SQLite and its "unix" one and reports successful syncs and deletions to
 * the living recorder. The constructor registers the layer as default; xOpen then lets the real
 * VFS open the file into the memory behind a LayerFile and installs kMethods, so later calls on
 * that file arrive here and are passed on to the inner handle. xSync and xDelete add a step after
 * the real call has succeeded. The VFS pointers and the recorder pointer are shared by the whole
 * process, while the list of steps is guarded by the recorder's mutex.
 */
#include "tests/support/sqlite_syncs.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace velto::test {

namespace {

// Null while no recorder lives, so xSync and xDelete test it before adding a step.
SqliteSyncRecorder* gRecorder = nullptr;
sqlite3_vfs* gReal = nullptr;
// Static, not a member of the recorder: an open connection keeps pointing at the VFS it was opened
// with, so this must outlast the recorder.
sqlite3_vfs gLayer;

// A file of the layer: its io methods first, then the real file's memory.
struct LayerFile {
    // Must stay first: SQLite knows the file as a sqlite3_file*, and layer() casts that pointer
    // straight back.
    sqlite3_file base;
    // A plain pointer because SQLite supplies raw memory and runs no constructor; xOpen allocates
    // the string and xClose frees it.
    std::string* path;
    // The real file starts right after this struct, 16 bytes in with 8-byte pointers; szOsFile
    // reserves the room for it.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

LayerFile* layer(sqlite3_file* f) { return reinterpret_cast<LayerFile*>(f); }
const sqlite3_io_methods* realMethods(sqlite3_file* f) { return layer(f)->real()->pMethods; }

int xClose(sqlite3_file* f) {
    const int rc = realMethods(f)->xClose(layer(f)->real());
    delete layer(f)->path;
    layer(f)->path = nullptr;
    return rc;
}
int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realMethods(f)->xRead(layer(f)->real(), b, n, o); }
int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return realMethods(f)->xWrite(layer(f)->real(), b, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return realMethods(f)->xTruncate(layer(f)->real(), size); }
int xSync(sqlite3_file* f, int flags) {
    const int rc = realMethods(f)->xSync(layer(f)->real(), flags);
    // Added after the real sync returns, so a step means the sync succeeded; a failed one leaves
    // no trace here.
    if (rc == SQLITE_OK && gRecorder) gRecorder->add({SqliteSyncStep::Sync, *layer(f)->path, false});
    return rc;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return realMethods(f)->xFileSize(layer(f)->real(), size); }
int xLock(sqlite3_file* f, int lock) { return realMethods(f)->xLock(layer(f)->real(), lock); }
int xUnlock(sqlite3_file* f, int lock) { return realMethods(f)->xUnlock(layer(f)->real(), lock); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return realMethods(f)->xCheckReservedLock(layer(f)->real(), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return realMethods(f)->xFileControl(layer(f)->real(), op, arg); }
int xSectorSize(sqlite3_file* f) { return realMethods(f)->xSectorSize(layer(f)->real()); }
int xDeviceCharacteristics(sqlite3_file* f) { return realMethods(f)->xDeviceCharacteristics(layer(f)->real()); }
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return realMethods(f)->xShmMap(layer(f)->real(), page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realMethods(f)->xShmLock(layer(f)->real(), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { realMethods(f)->xShmBarrier(layer(f)->real()); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return realMethods(f)->xShmUnmap(layer(f)->real(), deleteFlag); }
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
    return realMethods(f)->xFetch(layer(f)->real(), o, n, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return realMethods(f)->xUnfetch(layer(f)->real(), o, p); }

// The 3 is the interface version, which tells SQLite that the shared memory and fetch members are
// present. The entries are positional and must keep the struct's order.
const sqlite3_io_methods kMethods = {3,           xClose,      xRead,       xWrite,   xTruncate,
                                     xSync,       xFileSize,   xLock,       xUnlock,  xCheckReservedLock,
                                     xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock,
                                     xShmBarrier, xShmUnmap,   xFetch,      xUnfetch};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    LayerFile* file = layer(f);
    // SQLite may call xClose even after a failed open if pMethods is set, so it stays null until
    // the real open has succeeded.
    file->base.pMethods = nullptr;
    file->path = nullptr;
    const int rc = gReal->xOpen(gReal, name, file->real(), flags, outFlags);
    // The real layer's methods have every member of version 3 (unix's do); a file it did not
    // open has none, and neither has ours.
    if (rc != SQLITE_OK || !file->real()->pMethods) return rc;
    // SQLite passes a null name for temporary files; their syncs are recorded under an empty path.
    file->path = new std::string(name ? name : "");
    file->base.pMethods = &kMethods;
    return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncFolder) {
    const int rc = gReal->xDelete(gReal, name, syncFolder);
    if (rc == SQLITE_OK && gRecorder) gRecorder->add({SqliteSyncStep::Delete, name, syncFolder != 0});
    return rc;
}

int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return gReal->xAccess(gReal, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return gReal->xFullPathname(gReal, name, n, out);
}

}  // namespace

SqliteSyncRecorder::SqliteSyncRecorder() {
    if (!gReal) {
        gReal = sqlite3_vfs_find("unix");
        if (!gReal) std::abort();
        // Copying keeps the limits, version and private data of the real VFS, which its borrowed
        // functions still need.
        gLayer = *gReal;
        gLayer.zName = "velto-sync-recorder";
        // SQLite allocates this many bytes per file: our header plus whatever the real VFS asks
        // for.
        gLayer.szOsFile = int(sizeof(LayerFile)) + gReal->szOsFile;
        gLayer.pNext = nullptr;
        gLayer.xOpen = xOpen;
        gLayer.xDelete = xDelete;
        gLayer.xAccess = xAccess;
        gLayer.xFullPathname = xFullPathname;
        // The rest (dynamic loading, randomness, sleep, time, system calls) are the real layer's,
        // which take their own vfs argument only to find themselves again.
    }
    // Set before registering, so the first file opened through the layer is already heard.
    gRecorder = this;
    sqlite3_vfs_register(&gLayer, 1);
}

SqliteSyncRecorder::~SqliteSyncRecorder() {
    sqlite3_vfs_unregister(&gLayer);
    // Registering the real VFS again with 1 makes it the default for connections opened from here
    // on.
    sqlite3_vfs_register(gReal, 1);
    gRecorder = nullptr;
}

void SqliteSyncRecorder::add(SqliteSyncStep step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
}

std::vector<SqliteSyncStep> SqliteSyncRecorder::steps() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can walk it while other connections go on adding steps.
    return steps_;
}

void SqliteSyncRecorder::clear() {
    std::lock_guard lock(mutex_);
    steps_.clear();
}

// With steps Sync a, Delete b, Sync a, looking for Sync a from 1 gives 2; a start past the end
// gives -1.
long SqliteSyncRecorder::find(SqliteSyncStep::Kind kind, const std::string& path, size_t from) const {
    std::lock_guard lock(mutex_);
    for (size_t i = from; i < steps_.size(); ++i)
        if (steps_[i].kind == kind && steps_[i].path == path) return long(i);
    return -1;
}

}  // namespace velto::test
