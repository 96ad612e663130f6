/*
 * Counts saves down in two process-wide counters, one refilled by each touch, and keeps a flag so
 * that only the first refusal in a row is reported.
 */
#include "runtime/core/user_gesture.h"

namespace velto {

namespace {
int gSavesLeft = 0;
int gSavesWithoutGestureLeft = UserGesture::kSavesWithoutGesture;
bool gRefused = false;
}  // namespace

void UserGesture::touched() { gSavesLeft = kSavesPerGesture; }

bool UserGesture::takeSave(bool* firstRefusal) {
    if (firstRefusal) *firstRefusal = false;
    if (gSavesLeft > 0 || gSavesWithoutGestureLeft > 0) {
        // The conditional yields the counter itself, not a copy, so the decrement lands on the
        // chosen one; the check above keeps it from going below 0.
        --(gSavesLeft > 0 ? gSavesLeft : gSavesWithoutGestureLeft);
        gRefused = false;
        return true;
    }
    // Must read the flag before it is set below: of three refusals in a row, the first gives true,
    // the other two false.
    if (firstRefusal) *firstRefusal = !gRefused;
    gRefused = true;
    return false;
}

void UserGesture::reset() {
    gSavesLeft = 0;
    gRefused = false;
}

void UserGesture::resetForTesting(int savesWithoutGesture) {
    reset();
    gSavesWithoutGestureLeft = savesWithoutGesture < 0 ? 0 : savesWithoutGesture;
}

}  // namespace velto
