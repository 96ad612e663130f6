/*
 * Finds a channel adapter by class name and passes login, logout, payment, role and URL calls on
 * to it, with calls such as login and pay first noted as text lines. initWithConfig has to find an
 * adapter before these calls reach one; until then they answer with fixed fallbacks such as -1, 0
 * or an empty text. Outcomes travel the other way: the adapter posts notifications under the
 * configured names, and observers set up by initWithConfig post them again under the SDK's own
 * names. mutex_ guards the SDK's state and is released before an adapter method runs, so an
 * adapter may call back into the SDK.
 */
#include "port/sdk/aggregation_sdk.h"

#include <charconv>
#include <cstdio>

#include "port/sdk/record_line.h"

namespace velto::port::sdk {

namespace {

// Function-local statics are built on first use, so adapters can be registered from static
// initialisers in other files whatever their order.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, ChannelAdapterRegistry::Factory>& registry() {
    static std::map<std::string, ChannelAdapterRegistry::Factory> r;
    return r;
}

std::string number(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Copies the role field by field, since the two structs name their fields differently; profession
// has no source here and stays empty.
ChannelRoleInfo channelRole(const RoleInfo& r) {
    ChannelRoleInfo c;
    c.serverId = r.serverId;
    c.serverName = r.serverName;
    c.gameRoleName = r.roleName;
    c.gameRoleID = r.roleId;
    c.gameUserBalance = r.balance;
    c.vipLevel = r.vipLevel;
    c.gameUserLevel = r.userLevel;
    c.partyName = r.partyName;
    c.roleCreatTime = r.createTime;
    c.fightPower = r.fightingPower;
    return c;
}

// The field order is part of the recorded line: userLevel comes before vipLevel, the reverse of
// channelRole.
std::string roleLine(const RoleInfo& r) {
    return joinFields({r.serverId, r.serverName, r.roleName, r.roleId, r.balance, r.userLevel, r.vipLevel, r.partyName,
                 r.createTime, r.fightingPower});
}

}  // namespace

// A second registration under the same name replaces the first factory.
void ChannelAdapterRegistry::registerClass(const std::string& className, Factory defaultChannel) {
    std::lock_guard lock(registryMutex());
    registry()[className] = std::move(defaultChannel);
}

std::shared_ptr<AggregationChannel> ChannelAdapterRegistry::defaultChannel(const std::string& className) {
    Factory factory;
    {
        std::lock_guard lock(registryMutex());
        auto it = registry().find(className);
        if (it == registry().end()) return nullptr;
        // The factory is copied so that it can run after the lock is released; a factory that
        // itself used the registry would otherwise block on this non-recursive mutex.
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

AggregationSdk& AggregationSdk::shared() {
    static AggregationSdk* sdk = new AggregationSdk;  // lives until the process ends
    return *sdk;
}

// Takes mutex_ itself, so callers must not hold it; this is why the methods below record before or
// after their locked blocks.
void AggregationSdk::record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

// Returns a shared copy, which keeps the adapter alive for the caller's whole call even if reset
// drops channel_ meanwhile.
std::shared_ptr<AggregationChannel> AggregationSdk::adapter() const {
    std::lock_guard lock(mutex_);
    return channel_;
}

int AggregationSdk::initWithConfig(const AggregationConfig& config, const Value& launchOptions) {
    record("init:" + config.adapterClass);
    int scripted;
    {
        std::lock_guard lock(mutex_);
        scripted = initResult_;
    }
    // A non-zero scripted result comes before the checks on the configuration, so it is returned
    // even for an empty product key, and the current adapter and observers stay as they were.
    if (scripted != 0) return scripted;
    if (config.productKey.empty() || config.productCode.empty()) return kAggregationBadConfiguration;
    std::shared_ptr<AggregationChannel> channel = ChannelAdapterRegistry::defaultChannel(config.adapterClass);
    if (!channel) return kAggregationNoChannel;

    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::Token> tokens;
    // Each pair maps a name the adapter posts to the SDK's own name for the same outcome.
    const std::pair<std::string, const char*> reposts[] = {
        {config.channelInitNotification, kInitFinishedNotification},
        {config.channelLoginNotification, kLoginNotification},
        {config.channelLogoutNotification, kLogoutNotification},
        {config.channelRechargeNotification, kRechargeNotification},
    };
    for (const auto& [from, to] : reposts) {
        if (from.empty()) continue;  // an empty name would observe everything
        // The observer outlives this loop, so its lambda holds its own copy of the name.
        const std::string name = to;
        tokens.push_back(center.addObserver(from, [name](const Notification& n) {
            NotificationCenter::defaultCenter().post(name, n.userInfo);
        }));
    }
    {
        // The observers of an earlier init are removed, as otherwise one adapter notification
        // would be reposted twice. Channel and observers are in place before the adapter
        // initialises below, so a notification it posts during that call is already reposted.
        std::lock_guard lock(mutex_);
        for (NotificationCenter::Token t : observers_) center.removeObserver(t);
        observers_ = std::move(tokens);
        channel_ = channel;
        config_ = config;
    }
    Dictionary dict{{"productKey", config.productKey}, {"productCode", config.productCode}};
    return channel->initWithDictionary(dict, launchOptions);
}

std::optional<std::string> AggregationSdk::configValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->second.isString()) return std::nullopt;
    return it->second.asString();
}

int AggregationSdk::login() {
    record("login");
    std::optional<int> scripted;
    {
        std::lock_guard lock(mutex_);
        scripted = loginResult_;
    }
    // Any scripted value, 0 included, is the answer and the adapter is not called; a test then has
    // to post the login notification itself if it wants one.
    if (scripted) return *scripted;
    std::shared_ptr<AggregationChannel> c = adapter();
    return c ? c->login() : -1;
}

void AggregationSdk::logout() {
    record("logout");
    if (auto c = adapter()) c->logout();
}

void AggregationSdk::pay(std::shared_ptr<OrderInfo> order, const RoleInfo& role) {
    // A null order leaves no trace: no recorded line and no order number used up.
    if (!order) return;
    std::string orderId;
    {
        std::lock_guard lock(mutex_);
        // The number is taken under the lock, so concurrent payments get different ids: "order-1",
        // then "order-2". lastOrder_ shares the caller's object and shows later changes to it.
        orderId = "order-" + std::to_string(nextOrder_++);
        lastOrder_ = order;
    }
    record("pay:" + joinFields({order->goodsId, order->productName, order->cpOrderId, std::to_string(order->count),
                          number(order->amount), order->callbackUrl, order->extras, order->productDesc}) +
           " role:" + roleLine(role));
    // The adapter gets a copy of the order's fields as they are now. The game's own order id
    // travels as productOrderID, apart from the id made above; price and amount both take the
    // order's amount, and quantifier stays empty.
    ChannelProductInfo product;
    product.goodsID = order->goodsId;
    product.productName = order->productName;
    product.productOrderID = order->cpOrderId;
    product.count = order->count;
    product.amount = order->amount;
    product.price = order->amount;
    product.callbackUrl = order->callbackUrl;
    product.extrasParams = order->extras;
    product.productDesc = order->productDesc;
    if (auto c = adapter()) c->buyOrderId(orderId, product, channelRole(role));
}

void AggregationSdk::updateRoleInfo(const RoleInfo& role, bool isCreate) {
    record(std::string("updateRoleInfo:") + (isCreate ? "create" : "update") + " role:" + roleLine(role));
    if (auto c = adapter()) c->updateRoleInfoWith(channelRole(role), isCreate);
}

int AggregationSdk::channelType() {
    std::shared_ptr<AggregationChannel> c = adapter();
    if (!c) return 0;
    const std::string code = c->channelCode();
    int value = 0;
    // from_chars reads leading digits and leaves value at 0 when there are none or the number
    // overflows int: "134" gives 134, "12ab" gives 12, "abc" gives 0. It skips no leading spaces.
    std::from_chars(code.data(), code.data() + code.size(), value);
    return value;
}

std::string AggregationSdk::userId() {
    auto c = adapter();
    return c ? c->userId() : std::string();
}

std::string AggregationSdk::userNick() {
    auto c = adapter();
    return c ? c->userNick() : std::string();
}

// The token is the adapter's session id.
std::string AggregationSdk::userToken() {
    auto c = adapter();
    return c ? c->sessionId() : std::string();
}

// The lifecycle and remote-notification methods only record; the adapter is not told of these
// events.
void AggregationSdk::applicationWillResignActive() { record("applicationWillResignActive"); }
void AggregationSdk::applicationDidEnterBackground() { record("applicationDidEnterBackground"); }
void AggregationSdk::applicationWillEnterForeground() { record("applicationWillEnterForeground"); }
void AggregationSdk::applicationDidBecomeActive() { record("applicationDidBecomeActive"); }
void AggregationSdk::applicationWillTerminate() { record("applicationWillTerminate"); }

void AggregationSdk::didRegisterForRemoteNotifications(const Data& deviceToken) {
    // Only the token's size goes into the line, not its content.
    record("didRegisterForRemoteNotifications:" + std::to_string(deviceToken.size()));
}

void AggregationSdk::didFailToRegisterForRemoteNotifications(const std::string& error) {
    record("didFailToRegisterForRemoteNotifications:" + error);
}

void AggregationSdk::didReceiveRemoteNotification(const Value&) { record("didReceiveRemoteNotification"); }

int64_t AggregationSdk::supportedInterfaceOrientations() {
    record("supportedInterfaceOrientations");
    auto c = adapter();
    return c ? c->supportedInterfaceOrientations() : 0;
}

void AggregationSdk::openURL(const std::string& url) {
    record("openURL:" + url);
    if (auto c = adapter()) c->openURL(url);
}

void AggregationSdk::openURL(const std::string& url, const std::string& sourceApplication, const Value& annotation) {
    // The annotation reaches the adapter but not the recorded line.
    record("openURL:" + url + "|" + sourceApplication);
    if (auto c = adapter()) c->openURL(url, sourceApplication, annotation);
}

void AggregationSdk::openURLWithOptions(const std::string& url, const Value& options) {
    record("openURLWithOptions:" + url);
    if (auto c = adapter()) c->openURLWithOptions(url, options);
}

// 0 hands initWithConfig back to its normal path.
void AggregationSdk::setInitResult(int result) {
    std::lock_guard lock(mutex_);
    initResult_ = result;
}

void AggregationSdk::setLoginResult(std::optional<int> result) {
    std::lock_guard lock(mutex_);
    loginResult_ = result;
}

void AggregationSdk::setConfigValues(Dictionary values) {
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
}

std::vector<std::string> AggregationSdk::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::shared_ptr<OrderInfo> AggregationSdk::lastOrder() const {
    std::lock_guard lock(mutex_);
    return lastOrder_;
}

std::optional<AggregationConfig> AggregationSdk::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::shared_ptr<AggregationChannel> AggregationSdk::channel() const { return adapter(); }

// Returns the SDK to its state before the first init, so the next payment is "order-1" again.
// Adapter classes stay registered, because the registry is separate from this object.
void AggregationSdk::reset() {
    std::vector<NotificationCenter::Token> tokens;
    {
        std::lock_guard lock(mutex_);
        // The tokens are moved out so that the observers can be removed after mutex_ is released;
        // clear() then makes the moved-from vector empty for certain.
        tokens = std::move(observers_);
        observers_.clear();
        calls_.clear();
        channel_.reset();
        config_.reset();
        lastOrder_.reset();
        values_.clear();
        initResult_ = 0;
        loginResult_.reset();
        nextOrder_ = 1;
    }
    for (NotificationCenter::Token t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
}

}  // namespace velto::port::sdk
