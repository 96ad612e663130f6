#include "runtime/core/user_gesture.h"

namespace velto {

namespace {
int gSavesLeft = 0;
}  // namespace

void UserGesture::touched() { gSavesLeft = kSavesPerGesture; }

bool UserGesture::takeSave() {
    if (gSavesLeft <= 0) return false;
    --gSavesLeft;
    return true;
}

void UserGesture::reset() { gSavesLeft = 0; }

}  // namespace velto
