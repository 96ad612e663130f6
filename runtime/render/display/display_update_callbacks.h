#pragma once
// The per-frame callbacks of the display list: nodes that change on their own every frame (the
// running particle systems) put an entry here, and nrUpdateCallbackList calls every entry with
// the elapsed time. The list is the process's; NativeRender clears it at shutdown. Main thread
// only.
#include <cstddef>
#include <functional>

namespace velto {

class NrDisplayObject;

// Appends an entry naming node; update gets the elapsed milliseconds.
void addUpdateCallback(NrDisplayObject* node, std::function<void(float)> update);
// Erases the first entry naming node (also from inside a callback: the walk goes on with the
// entries after it). A node that dies must call it for each of its entries.
void removeUpdateCallbacks(NrDisplayObject* node);
bool hasUpdateCallback(const NrDisplayObject* node);
size_t updateCallbackCount();
// Calls every entry in list order; entries appended during the walk are called in the same walk.
void runUpdateCallbacks(float elapsedMs);
void clearUpdateCallbacks();

}  // namespace velto
