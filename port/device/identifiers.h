#pragma once
// The vendor identifier and the advertising identifier: random UUIDs made once and kept in
// Library/Identifiers.plist so that they survive restarts, plus the host's limit-ad-tracking
// switch. Called by the app shell and the channel SDK; uses libuuid and PropertyList.
#include <mutex>
#include <string>

namespace velto::port {

class Identifiers {
public:
    // What the advertising identifier reads as while tracking is limited, as on the phone.
    static constexpr const char* kZeroIdentifier = "00000000-0000-0000-0000-000000000000";

    // The identifiers of the current AppPaths home (in memory only, so new each run, before
    // AppPaths is initialised). The reference stays valid for the life of the process.
    static Identifiers& standard();

    // Reads filePath, making and saving (0600, atomically) any identifier it lacks. A file that
    // cannot be parsed is moved aside and replaced with new identifiers. If the file cannot be
    // written, the identifiers still hold for this instance's life.
    explicit Identifiers(std::string filePath);
    Identifiers(const Identifiers&) = delete;
    Identifiers& operator=(const Identifiers&) = delete;

    // Upper-case 8-4-4-4-12 UUID text.
    std::string identifierForVendor() const;
    // kZeroIdentifier while tracking is limited; otherwise the kept identifier.
    std::string advertisingIdentifier() const;
    bool isAdvertisingTrackingEnabled() const;

    // The host's switch, standing in for the phone's privacy setting; not persisted (the host
    // sets it at start). Off (tracking allowed) by default.
    void setLimitAdTracking(bool limited);

private:
    mutable std::mutex mutex_;
    std::string vendor_;
    std::string advertising_;
    bool limited_ = false;
};

}  // namespace velto::port
