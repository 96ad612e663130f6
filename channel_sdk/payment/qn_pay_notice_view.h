#pragma once
// The waiting notice of the payment centre: a small rounded box (from the interface file
// "QNPayNoticeView" of the SDK bundle) with the status line and two buttons. While a pay is not
// confirmed it carries an error and the status "支付失败"; a confirmation clears the error. The
// first button ("doCancel:") takes the notice out of its cover and runs goToGameBlock; the second
// ("doGo:") runs goToApplyBlock and leaves the notice where it is (the step removes the cover).
// Both pass (payError, payStatus). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel_sdk/payment/pay_error.h"
#include "port/ui/core/view.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/label.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNPayNoticeView : public ui::View,
                        public ui::InterfaceObject,
                        public std::enable_shared_from_this<QNPayNoticeView> {
public:
    static constexpr const char* kClassName = "QNPayNoticeView";
    static constexpr double kCornerRadius = 5;

    using LeaveBlock = std::function<void(const std::optional<PayError>& error, const std::string& status)>;

    // A new notice from the SDK bundle's interface file (its class registered); null when the
    // file is missing or refused.
    static std::shared_ptr<QNPayNoticeView> fromBundle();

    std::string className() const override { return kClassName; }

    // Set while the pay is not confirmed; none once it is.
    std::optional<PayError> payError;
    // The status reported to the game when the player leaves.
    std::string payStatus;
    // The status line shown.
    std::weak_ptr<ui::Label> statusL;
    LeaveBlock goToGameBlock;
    LeaveBlock goToApplyBlock;

    // The status line's text ("" without the line).
    std::string statusText() const;
    void setStatusText(const std::string& text);

    // Actions of the two buttons.
    void doCancel();
    void doGo();

    void connections(ui::Connections& table) override;
    // Corner radius 5, clipped to its bounds.
    void awakeFromNib() override;
};

// Registers the payment screens' view classes with the SDK's interface files (once).
void addPaymentInterfaceClasses();

}  // namespace velto::channel_sdk
