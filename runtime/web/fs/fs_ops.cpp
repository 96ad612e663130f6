#include "runtime/web/fs/file_system.h"

namespace velto {

void installFsObject(JSContextRef ctx, JSObjectRef target) { installFsTransfers(ctx, target); }

}  // namespace velto
