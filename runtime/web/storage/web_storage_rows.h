#pragma once
// The velto_native rows of web storage ("localStorageGetItemKeyList" to "sessionStorageClear"):
// each reads its arguments as exact text and calls WebStorage. Keys and values keep every UTF-16
// unit. A missing item answers null; "localStorageSetItem" answers false when nothing was stored
// (the page adapter throws "QuotaExceededError" then), else undefined. Called by the script
// engine, which installs the rows the services table hands it.
#include <vector>

#include "runtime/core/script/js_util.h"

namespace velto {

std::vector<JsFunctionEntry> webStorageRows();

}  // namespace velto
