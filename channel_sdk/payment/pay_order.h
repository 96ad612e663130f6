#pragma once
// The pending order of the payment centre: one per process, outside the screen, so that the pay
// flows and the waiting notice read the same order and its two game blocks, and so that the
// order outlives the screen that shows it. Opening the centre replaces it; closing the centre
// clears the amounts that depend on the player's choices (real amount, coupon amount, coupon id).
// Main thread only.
#include <optional>
#include <string>

#include "channel_sdk/api/qirn_sdk.h"

namespace velto::channel_sdk {

struct PendingPayOrder {
    std::string roleId;
    std::string serverId;
    // The order amount in yuan as the game gave it ("6.00").
    std::string amount;
    // After discount and coupon; absent while no centre is open.
    std::optional<std::string> realAmount;
    // After the coupon only (no discount); absent while no centre is open.
    std::optional<std::string> couponAmount;
    // The game's pass-through text.
    std::string cpExtend;
    std::string productName;
    std::string productDesc;
    PayCentre::Success success;
    PayCentre::Failed failed;
    // The picked coupon's id; absent when none is picked.
    std::optional<std::string> couponId;

    // What pays send as real money: the real amount, or the amount when none is set.
    const std::string& realAmountOrAmount() const { return realAmount ? *realAmount : amount; }
    const std::string& couponAmountOrAmount() const { return couponAmount ? *couponAmount : amount; }

    // The game's blocks, each called only when set.
    void reportSuccess(const std::string& message) const;
    void reportFailure(const std::string& message, const std::string& code) const;
};

// The process's pending order.
PendingPayOrder& pendingPayOrder();

}  // namespace velto::channel_sdk
