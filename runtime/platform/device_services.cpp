/*
 * Gives scripts the device's facts and settings: user agent, system record, battery, clipboard,
 * brightness, alerts and package fonts. The VeltoNative methods do the work on plain C++ values
 * through the port layer, and the row functions near the end unpack script arguments, call them
 * and turn the result into a script value. The table returned at the very end ties script names to
 * rows. Records travel as JSON text, not as script objects. The one state kept here is the user
 * agent text, which is made on first request and stays until it is forgotten.
 */
#include "runtime/platform/device_services.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "port/ui/base/device.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/platform/alerts.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/text/font_cache.h"
#include "runtime/web/fs/file_system.h"

namespace velto {

namespace {

// An optional tells "not made yet" from any text, and the function-local static is created at the
// first call, so no start-up order matters.
std::optional<std::string>& keptUserAgent() {
    static std::optional<std::string> text;
    return text;
}

// "portrait", or the side the interface's top is turned to.
const char* orientationText(port::ui::InterfaceOrientation o) {
    switch (o) {
    case port::ui::InterfaceOrientation::LandscapeRight: return "landscapeRight";
    case port::ui::InterfaceOrientation::LandscapeLeft: return "landscapeLeft";
    default: return "portrait";  // portrait, upside down and unknown alike
    }
}

// Only plain package paths name a font to copy: nothing absolute, nothing that climbs.
bool isPlainPackagePath(std::string_view path) {
    // An empty path is refused too, so front() is not reached without a character to read.
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    // The bound includes size(): a path ending in "/" has a last, empty segment there, and
    // substr() accepts that position. The step past it ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Whole segments are compared, so "fonts/../x.ttf" is refused while "fonts/a..b.ttf"
        // passes.
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// ---- screen facts ----

float IOSPlatformScreen::getPhysicalScreenWidth() { return ScreenAdapter::getPhysicalScreenWidth(); }
float IOSPlatformScreen::getPhysicalScreenHeight() { return ScreenAdapter::getPhysicalScreenHeight(); }
bool IOSPlatformScreen::hasCutout() { return ScreenAdapter::hasCutout(); }
float IOSPlatformScreen::getCutoutWidth() { return ScreenAdapter::getCutoutWidth(); }
float IOSPlatformScreen::getCutoutHeight() { return ScreenAdapter::getCutoutHeight(); }

// ---- texts ----

std::string VeltoNative::makeUserAgent() {
    const port::ui::Device& device = port::ui::Device::current();
    std::string version = device.systemVersion();
    // The system token of a user agent writes versions with underscores: "16.4.1" becomes
    // "16_4_1".
    std::replace(version.begin(), version.end(), '.', '_');
    // On a phone the text reads "CPU iPhone OS 16_4_1 like Mac OS X"; other devices get "CPU OS
    // 16_4_1 like Mac OS X".
    const char* system = device.userInterfaceIdiom() == port::UserInterfaceIdiom::Phone ? "iPhone OS" : "OS";
    return "Mozilla/5.0 (" + device.model() + "; CPU " + system + " " + version +
           " like Mac OS X) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/61.0.2883.95 Mobile "
           "Safari/537.36 VeltoNative";
}

std::string VeltoNative::getUserAgent() {
    std::optional<std::string>& kept = keptUserAgent();
    // Later calls return this same text even if the device's answers change; forgetUserAgent()
    // makes the next call build it anew.
    if (!kept) kept = makeUserAgent();
    return *kept;
}

void VeltoNative::forgetUserAgent() { keptUserAgent().reset(); }

std::string VeltoNative::getPlatform() { return port::ui::Device::current().model(); }

std::string VeltoNative::getSystemInfo() {
    rapidjson::Document doc;
    doc.SetObject();
    auto& alloc = doc.GetAllocator();
    // The name is stored by reference and must outlive the document, which string literals do. The
    // value is copied into the document's allocator, because the arguments are often temporaries
    // that are gone after the call.
    auto text = [&](const char* name, const std::string& value) {
        doc.AddMember(rapidjson::StringRef(name),
                      rapidjson::Value(value.c_str(), rapidjson::SizeType(value.size()), alloc), alloc);
    };
    // AddMember moves the record into the document, so a new one is built for each size.
    auto size = [&](const char* name, double width, double height) {
        rapidjson::Value record(rapidjson::kObjectType);
        record.AddMember("width", rapidjson::Value().SetDouble(width), alloc);
        record.AddMember("height", rapidjson::Value().SetDouble(height), alloc);
        doc.AddMember(rapidjson::StringRef(name), record, alloc);
    };
    text("brand", IOSPlatform::getDeviceBrand());
    text("model", IOSPlatform::getDeviceModel());
    text("platform", IOSPlatform::getPlatformName());
    text("system", IOSPlatform::getOSVersionString());
    text("orientation", orientationText(port::ui::Application::shared().statusBarOrientation()));
    const std::string language = RuntimeOptions::get(option_keys::kSystemLanguage, "");
    // An unset or empty system language is reported as "zh", so the member is never an empty
    // string.
    text("language", language.empty() ? "zh" : language);
    size("physicalScreen", IOSPlatformScreen::getPhysicalScreenWidth(), IOSPlatformScreen::getPhysicalScreenHeight());
    // Without a cutout the member is left out altogether; scripts have to test for "cutout" before
    // reading its width.
    if (IOSPlatformScreen::hasCutout())
        size("cutout", IOSPlatformScreen::getCutoutWidth(), IOSPlatformScreen::getCutoutHeight());
    // Has to come before the text is made, since it is handed the document to add to.
    IOSPlatform::addVendorIdentifier(doc, alloc);
    return jsonToString(doc);
}

// ---- device settings ----

void VeltoNative::setKeepScreenOn(bool keep) { port::ui::Application::shared().setIdleTimerDisabled(keep); }

std::string VeltoNative::getBatteryInfo() {
    port::ui::Device& device = port::ui::Device::current();
    // Comes before both reads: by UIKit's rules a device that is not monitoring reports level -1
    // and an unknown state. Monitoring is not switched off again here.
    device.setBatteryMonitoringEnabled(true);
    const float level = device.batteryLevel();
    const port::BatteryState state = device.batteryState();
    rapidjson::Document doc;
    doc.SetObject();
    auto& alloc = doc.GetAllocator();
    // A whole percentage, halves away from zero; -1 (unknown) gives -100.
    doc.AddMember("level", rapidjson::Value().SetDouble(std::round(double(level) * 100)), alloc);
    // A full battery counts as charging; unplugged and unknown both give false.
    doc.AddMember("isCharging", state == port::BatteryState::Charging || state == port::BatteryState::Full, alloc);
    return jsonToString(doc);
}

bool VeltoNative::setClipboardData(std::string_view text) {
    port::ui::Pasteboard::general().setString(std::string(text));
    return true;
}

std::string VeltoNative::getClipboardData() {
    port::ui::Pasteboard& board = port::ui::Pasteboard::general();
    // A clipboard without text and one holding an empty text look the same to the caller: both
    // give "".
    return board.hasStrings() ? board.string() : std::string();
}

void VeltoNative::setScreenBrightness(double value) {
    // Values are held between 0.1 and 1.0, so a script asking for 0 gets 0.1 and cannot turn the
    // screen fully dark, and 3 gives 1.0.
    port::ui::Screen::mainScreen().setBrightness(std::clamp(value, 0.1, 1.0));
}

// Not clamped: this is the screen's own value, which may lie below 0.1 when something else has set
// it.
double VeltoNative::getScreenBrightness() { return port::ui::Screen::mainScreen().brightness(); }

// ---- fonts ----

std::string VeltoNative::gameLoadFont(std::string_view path) {
    // A refused path takes the same way as one with no file on disk: the disk path is empty, no
    // font is loaded and the caller still gets a record.
    std::string disk = isPlainPackagePath(path) ? FileSystem::packageFileToDiskPath(path) : std::string();
    // Only a file copied out of the package is registered.
    const std::string name = disk.empty() ? std::string() : loadFontFile(disk);
    // Both members are present in each case, so a failure reads as an empty "name". A refused path
    // gives empty text for both.
    return JsonObject().add("name", name).add("path", disk).text();
}

// ---- rows ----

namespace {

// The signature of a JavaScriptCore function callback. The function, the this object and the
// exception slot have no names, so a row cannot use them and reports through its return value
// alone.
#define DEVICE_ROW(name)                                                                           \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], \
                    JSValueRef*)

JSValueRef text(JSContextRef ctx, std::string_view s) { return makeJsStringFromStd(ctx, s); }

DEVICE_ROW(getUserAgentRow) { return text(ctx, VeltoNative::getUserAgent()); }
DEVICE_ROW(getPlatformRow) { return text(ctx, VeltoNative::getPlatform()); }
DEVICE_ROW(getSystemInfoRow) { return text(ctx, VeltoNative::getSystemInfo()); }
// Returns as soon as the message is queued; the script does not wait for the user to press Cancel.
DEVICE_ROW(alertRow) {
    const ScriptArgs args{ctx, argc, argv};
    showAlert(args.string(0));
    return JsUtil::makeUndefined(ctx);
}
DEVICE_ROW(setKeepScreenOnRow) {
    const ScriptArgs args{ctx, argc, argv};
    VeltoNative::setKeepScreenOn(args.boolean(0));
    return JsUtil::makeUndefined(ctx);
}
// (callbacks, flag): the record to callbacks.onSuccess before returning; the flag is unused.
DEVICE_ROW(getBatteryInfoRow) {
    const ScriptArgs args{ctx, argc, argv};
    // The reference is held until the row returns, so the callbacks object stays alive while its
    // own handler runs.
    ObjectRef<BoundObject> callbacks = retainObjectValue(ctx, args.raw(0));
    (void)args.boolean(1);
    // Read even when there is no callbacks object, so the call still switches battery monitoring
    // on; the record is then dropped.
    const std::string record = VeltoNative::getBatteryInfo();
    if (callbacks) {
        ScriptValue answer = ScriptValue::fromString(std::string_view(record));
        BoundObject::callEvent(callbacks.get(), ScriptValueType::Undefined, InternedNames::kOnSuccess, 1, &answer)
            .release();
    }
    return JsUtil::makeUndefined(ctx);
}
DEVICE_ROW(setClipboardDataRow) {
    const ScriptArgs args{ctx, argc, argv};
    // The method has no failing path, so scripts always receive true.
    return JsUtil::makeBool(ctx, VeltoNative::setClipboardData(args.string(0)));
}
DEVICE_ROW(getClipboardDataRow) { return text(ctx, VeltoNative::getClipboardData()); }
DEVICE_ROW(setScreenBrightnessRow) {
    const ScriptArgs args{ctx, argc, argv};
    VeltoNative::setScreenBrightness(args.float32(0));
    return JsUtil::makeUndefined(ctx);
}
DEVICE_ROW(getScreenBrightnessRow) { return JsUtil::makeNumber(ctx, VeltoNative::getScreenBrightness()); }
DEVICE_ROW(gameLoadFontRow) {
    const ScriptArgs args{ctx, argc, argv};
    // The script receives JSON text and has to parse it to get at "name" and "path".
    return text(ctx, VeltoNative::gameLoadFont(args.string(0)));
}

#undef DEVICE_ROW

}  // namespace

// The rows are local to this file, so this table is the way to reach them. The strings are the
// names that scripts call: renaming a C++ function is harmless, while changing a string breaks its
// callers.
std::vector<JsFunctionEntry> deviceServiceRows() {
    return {
        {"getUserAgent", getUserAgentRow},
        {"getPlatform", getPlatformRow},
        {"getSystemInfo", getSystemInfoRow},
        {"alert", alertRow},
        {"setKeepScreenOn", setKeepScreenOnRow},
        {"getBatteryInfo", getBatteryInfoRow},
        {"setClipboardData", setClipboardDataRow},
        {"getClipboardData", getClipboardDataRow},
        {"setScreenBrightness", setScreenBrightnessRow},
        {"getScreenBrightness", getScreenBrightnessRow},
        {"gameLoadFont", gameLoadFontRow},
    };
}

}  // namespace velto
