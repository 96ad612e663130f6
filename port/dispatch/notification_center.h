#pragma once
// The notification centre: named broadcasts (keyboard shown, app entering background, memory
// warnings, reachability) from the port layer and the runtime to whoever observes them.
// Delivery is synchronous on the posting thread, as on the platform; user info is a Value.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/value.h"

namespace velto::port {

struct Notification {
    std::string name;
    Value userInfo;
};

// Thread-safe. An observer removed while a notification is being delivered (by itself or by
// another observer) hears nothing more of it; removed from another thread, it may still get the
// one call that thread's delivery was about to make. Observers added during delivery first hear
// the next notification.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    // 0 is never handed out.
    using Token = uint64_t;

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's centre; lives until the process ends.
    static NotificationCenter& defaultCenter();

    // An empty name observes every notification. Observers hear a notification in the order
    // they were added.
    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);
    // Tests call this between cases.
    void removeAllObservers();
    size_t observerCount() const;

    void post(std::string_view name, const Value& userInfo = {});

private:
    struct Entry;

    mutable std::mutex mutex_;
    Token nextToken_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace velto::port
