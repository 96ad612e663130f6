#pragma once
// port/device stands in for the phone platform's app sandbox: the app's folders, its bundle and
// Info.plist, property lists, user defaults, the keychain (a secure store), the vendor and
// advertising identifiers, and the device profile. The host program initialises AppPaths; the
// runtime, the app shell and the channel SDK call the rest, which is built on libplist, libuuid
// and plain files written atomically.
#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/device_profile.h"
#include "port/device/identifiers.h"
#include "port/device/plist.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
