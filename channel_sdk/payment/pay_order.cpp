/*
 * Keeps the process's single pending order and hands a pay's outcome to the game's blocks,
 * together with the order's original amount.
 */
#include "channel_sdk/payment/pay_order.h"

namespace velto::channel_sdk {

PendingPayOrder& pendingPayOrder() {
    static PendingPayOrder order;
    return order;
}

void PendingPayOrder::reportSuccess(const std::string& message) const {
    if (success) success(message, amount);
}

void PendingPayOrder::reportFailure(const std::string& message, const std::string& code) const {
    if (failed) failed(message, code, amount);
}

}  // namespace velto::channel_sdk
