/*
 * Keeps two random UUIDs in a property list so that they stay the same from one run to the next.
 * The constructor does all the file work: it loads the dictionary, keeps the values that pass
 * validation, makes new ones for the rest and writes the file back if anything changed. From then
 * on the getters answer from memory under a mutex. The tracking limit alters only what they answer
 * and is not written to the file.
 */
#include "port/device/identifiers.h"

#include <map>
#include <memory>
#include <uuid/uuid.h>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "port/device/plist.h"

namespace velto::port {

namespace {

constexpr const char* kVendorKey = "identifierForVendor";
constexpr const char* kAdvertisingKey = "advertisingIdentifier";

std::string newIdentifier() {
    uuid_t raw;
    uuid_generate_random(raw);
    char text[37];
    uuid_unparse_upper(raw, text);
    return text;
}

// A kept identifier is used only if it is a well-formed, non-zero UUID; the text is normalised
// to upper case.
std::string validIdentifier(const Value& v) {
    // 36 characters are 32 hex digits and 4 hyphens; the buffers of 37 add the terminating zero.
    if (!v.isString() || v.asString().size() != 36) return {};
    uuid_t raw;
    if (uuid_parse(v.asString().c_str(), raw) != 0 || uuid_is_null(raw)) return {};
    char text[37];
    uuid_unparse_upper(raw, text);
    return text;
}

}  // namespace

Identifiers& Identifiers::standard() {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Identifiers>> all;
    std::string library = AppPaths::library();
    std::string path = library.empty() ? std::string() : library + "/Identifiers.plist";
    std::lock_guard lock(mutex);
    // One object per path, kept until the process ends, so a changed library folder gets its own.
    // The lock is held through construction, so two threads cannot both load and write one file.
    auto& slot = all[path];
    if (!slot) slot = std::make_unique<Identifiers>(path);
    return *slot;
}

Identifiers::Identifiers(std::string filePath) {
    Dictionary kept;
    // With an empty path the identifiers live in memory only.
    bool mayWrite = !filePath.empty();
    if (!filePath.empty()) {
        removeStrayTemporaries(filePath);
        PlistRead r = PropertyList::readFile(filePath, 1 << 20);
        if (r.ok() && r.value.isDictionary()) {
            // The whole dictionary is kept, so other keys in the file survive the rewrite below.
            kept = r.value.asDictionary();
        } else if (r.status != PlistStatus::NotFound) {
            // An unreadable (rather than unparsable) file may still hold good identifiers.
            if (r.status == PlistStatus::IoError) mayWrite = false;
            std::string aside = r.status == PlistStatus::IoError ? std::string() : setAside(filePath);
            logDevice("identifiers: cannot use " + filePath + " (" + r.error + ")" +
                      (aside.empty() ? std::string() : "; moved to " + aside));
        }
    }
    const Value keptValue(kept);
    vendor_ = validIdentifier(keptValue[kVendorKey]);
    advertising_ = validIdentifier(keptValue[kAdvertisingKey]);
    bool changed = false;
    // Each is replaced on its own, so one bad entry does not cost the other its value.
    if (vendor_.empty()) vendor_ = newIdentifier(), changed = true;
    if (advertising_.empty()) advertising_ = newIdentifier(), changed = true;
    if (changed && mayWrite) {
        Dictionary out = kept;
        out[kVendorKey] = Value(vendor_);
        out[kAdvertisingKey] = Value(advertising_);
        std::string error;
        if (!PropertyList::writeFile(filePath, Value(out), PlistFormat::Binary, 0600, &error))
            logDevice("identifiers: cannot save: " + error + "; they will change on restart");
    }
}

std::string Identifiers::identifierForVendor() const {
    std::lock_guard lock(mutex_);
    return vendor_;
}

std::string Identifiers::advertisingIdentifier() const {
    std::lock_guard lock(mutex_);
    // The real identifier is kept while limited, so lifting the limit brings the same one back.
    return limited_ ? kZeroIdentifier : advertising_;
}

bool Identifiers::isAdvertisingTrackingEnabled() const {
    std::lock_guard lock(mutex_);
    return !limited_;
}

void Identifiers::setLimitAdTracking(bool limited) {
    std::lock_guard lock(mutex_);
    limited_ = limited;
}

}  // namespace velto::port
