#pragma once
// NetworkReachability: the process-wide monitor that tells the game whether a route to the
// internet exists and over which link (0 none, 1 cellular, 2 Wi-Fi/local). It watches
// port/net's Reachability for the zero address on the main run loop and calls one status
// callback when the number changes. The player creates it through NetworkStateListener, reads
// getStatus for the script's network-type query and installs the host's callback.
#include <cstdint>
#include <functional>
#include <memory>

#include "port/net/reachability.h"

namespace velto {

class NetworkReachability {
public:
    enum Status : int32_t { kNotReachable = 0, kReachableViaWWAN = 1, kReachableViaWiFi = 2 };
    using StatusCallback = std::function<void(int32_t status)>;

    // Watches the current reachability provider on the calling thread's main run loop; the
    // status starts from the flags read now (0 when they cannot be read).
    NetworkReachability();
    ~NetworkReachability();
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    // The monitor's status; 0 while there is none.
    static int32_t getStatus();
    // Copies fn into the monitor's callback; nothing when there is no monitor yet.
    static void setStatusCallback(StatusCallback fn);
    // The process's monitor, or null.
    static NetworkReachability* instance();
    // Makes (or replaces) the process's monitor.
    static void create();
    // Destroys the monitor; tests call it before they uninstall their provider.
    static void destroy();

    // Writes the "Reachability Flag Status" line to the platform log and maps the flags.
    static int32_t statusFromFlags(uint32_t flags);
    // A flags notification: a changed status is stored and handed to the callback.
    void onFlagsChanged(uint32_t flags);

    int32_t status() const { return status_; }

private:
    StatusCallback callback_;
    int32_t status_ = kNotReachable;
    std::unique_ptr<port::Reachability> reachability_;
};

// The player's handle: its construction makes the process's monitor; it owns nothing.
class NetworkStateListener {
public:
    NetworkStateListener();
    void start() {}
};

}  // namespace velto
