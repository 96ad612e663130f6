#include "runtime/web/fs/file_system.h"

namespace velto {

// The network-backed functions of the fs object are not built yet.
void installFsTransfers(JSContextRef, JSObjectRef) {}

}  // namespace velto
