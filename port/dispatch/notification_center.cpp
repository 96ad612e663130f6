#include "port/dispatch/notification_center.h"

#include <algorithm>
#include <atomic>

namespace velto::port {

struct NotificationCenter::Entry {
    Token token;
    std::string name;
    Observer observer;
    std::atomic<bool> removed{false};
};

NotificationCenter::~NotificationCenter() { removeAllObservers(); }

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: threads may still post while the process is exiting.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    entry->token = ++nextToken_;
    entries_.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        // Tokens grow with insertion, so the list stays sorted by token.
        auto it = std::lower_bound(entries_.begin(), entries_.end(), token,
                                   [](const std::shared_ptr<Entry>& e, Token t) { return e->token < t; });
        if (it == entries_.end() || (*it)->token != token) return;
        dropped = std::move(*it);
        dropped->removed = true;
        entries_.erase(it);
    }
    // The observer (and what it captured) is released outside the lock, unless a delivery in
    // progress still holds it.
}

void NotificationCenter::removeAllObservers() {
    std::vector<std::shared_ptr<Entry>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        for (auto& e : dropped) e->removed = true;
    }
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void NotificationCenter::post(std::string_view name, const Value& userInfo) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if (e->name.empty() || e->name == name) targets.push_back(e);
        }
    }
    if (targets.empty()) return;
    const Notification notification{std::string(name), userInfo};
    // Observers run without the lock, so they may post, add and remove freely; the snapshot
    // keeps a removed observer alive until its call returns.
    for (auto& e : targets) {
        if (e->removed) continue;
        if (e->observer) e->observer(notification);
    }
}

}  // namespace velto::port
