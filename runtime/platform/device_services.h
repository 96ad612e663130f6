#pragma once
// The device, system and screen services behind velto_native's device rows: the user agent and
// platform texts, the system information record, battery, clipboard, screen brightness,
// keep-screen-on and font loading for the mini-game adapter; with the alert row, the rows the
// product's services table puts into the function table. Values come from port/ui (device,
// application, screen, pasteboard), port/device (profile, vendor identifier), the runtime
// options and the screen adapter's record of the physical screen. Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/script/js_util.h"

namespace velto {

// The screen facts of the system information: what the root view recorded at its first layout
// in the screen adapter (points, portrait).
struct IOSPlatformScreen {
    static float getPhysicalScreenWidth();
    static float getPhysicalScreenHeight();
    static bool hasCutout();
    static float getCutoutWidth();  // 0: the cut-out spans the screen's width
    static float getCutoutHeight();
};

class VeltoNative {
public:
    // "Mozilla/5.0 (<model>; CPU <iPhone OS|OS> <version with "_"> like Mac OS X) ...
    // VeltoNative", made on the first call and kept for the life of the process.
    static std::string getUserAgent();
    // The same text made from the device now (what the first call keeps).
    static std::string makeUserAgent();
    // Tests: the next getUserAgent makes the text again.
    static void forgetUserAgent();
    // The device's model name.
    static std::string getPlatform();
    // The system information record as compact JSON, made on every call.
    static std::string getSystemInfo();

    // The idle timer is off while keep is true.
    static void setKeepScreenOn(bool keep);
    // Turns battery monitoring on (for good) and answers {"level", "isCharging"} as JSON text.
    static std::string getBatteryInfo();
    // True when the pasteboard took the text.
    static bool setClipboardData(std::string_view text);
    // The pasteboard's text; "" when it holds none.
    static std::string getClipboardData();
    // Clamped to 0.1 .. 1.0.
    static void setScreenBrightness(double value);
    static double getScreenBrightness();

    // A font file of the game package, copied out under the storage root's "package/" folder
    // and registered: {"name", "path"} as JSON text. Paths with a ".." segment, absolute paths,
    // paths outside the package and modes without file-system roots give an empty path, copy
    // nothing and register nothing.
    static std::string gameLoadFont(std::string_view path);
};

// The rows getUserAgent, getPlatform, getSystemInfo, alert, setKeepScreenOn, getBatteryInfo,
// setClipboardData, getClipboardData, setScreenBrightness, getScreenBrightness and gameLoadFont.
std::vector<JsFunctionEntry> deviceServiceRows();

}  // namespace velto
