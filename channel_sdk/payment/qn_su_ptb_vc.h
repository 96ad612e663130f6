#pragma once
// The user centre's platform-coin purchase: the scene "QNSuPtbVC" of the SDK storyboard
// "QNSuTabBarVC", shown inside a navigation controller. The player picks one of six preset
// amounts or types one, picks Alipay or WeChat and pays: the screen asks for a coin-purchase
// order (QNPayAPI), hands an Alipay order to the payment bridge (QNPayPlug) or pushes the WeChat
// pay page (QNWebPayVC), and re-reads the coin balance ("Ttbpay/getTTB") at opening, after a
// payment the bridge reports as done, and whenever the player comes back from the WeChat page.
// The server's balance is the only word on a payment: the screen polls nothing and credits
// nothing itself. Its opener fills `dataDic` (the player's "avatar" and "money") and may set
// `doRefreshBlock`, told every new balance. Order answers hold the screen weakly; a balance
// request holds it until it answers. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/api/reply_reader.h"
#include "port/base/value.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"
#include "port/ui/views/text_field.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;
class QNWebPayVC;

// Registers the screen's controller class with the SDK's interface files; once. The user
// centre's storyboard loader calls it, as that storyboard names the class.
void addSuPtbInterfaceClasses();

// A typed amount the screen takes: at least one digit, at most one point and at most one digit
// after it (the purchase is priced in tenths of a yuan).
bool isPurchaseAmount(std::string_view text);
// A taken amount in the form the order is sent in, one decimal place: "12" -> "12.0",
// "007.5" -> "7.5", ".5" -> "0.5". Made from the digits themselves, so no amount loses digits.
std::string purchaseAmountText(std::string_view text);

class QNSuPtbVC : public ui::ViewController,
                  public ui::InterfaceObject,
                  public ui::TextFieldDelegate,
                  public std::enable_shared_from_this<QNSuPtbVC> {
public:
    static constexpr const char* kStoryboardIdentifier = "QNSuPtbVC";
    static constexpr const char* kTitle = "平台币充值";
    static constexpr const char* kWxTitle = "微信支付";
    static constexpr const char* kBadAmountText = "请输入有效金额";
    static constexpr const char* kPaidText = "充值成功";
    static constexpr const char* kBalancePath = "Ttbpay/getTTB";
    static constexpr const char* kSelectedBorder = "#6137E7";
    static constexpr const char* kNoPicture = "qn_noPic.png";
    static constexpr const char* kCheckedImage = "qir_pay_btnSelectedBg.png";
    static constexpr const char* kUncheckedImage = "qir_pay_btnNormalBg.png";
    // The preset buttons' tags: tag - kFirstPriceTag indexes pricesArr.
    static constexpr int kFirstPriceTag = 10;

    ~QNSuPtbVC() override;

    // --- inputs ---------------------------------------------------------------------------------
    // The player: "avatar" (picture address) and "money" (coin balance).
    port::Value dataDic;
    // Told the new balance ("b" of the reply, as the server sent it) each time it is re-read.
    std::function<void(const ReplyField& balance)> doRefreshBlock;

    // --- state ----------------------------------------------------------------------------------
    std::vector<std::string> pricesArr;
    // The amount of the last pay, yuan.
    std::string money;
    // The selected preset (none while an amount is typed) and pay way.
    std::weak_ptr<ui::Button> priceBtn, nowBtn;
    bool isLayout = false;

    // --- outlets --------------------------------------------------------------------------------
    std::weak_ptr<ui::ImageView> iconView, alipayIcon, wxIcon;
    std::weak_ptr<ui::Label> nameL, ptbL;
    std::weak_ptr<ui::Button> alipayBtn;
    std::weak_ptr<ui::View> aliView, wxView, moneyView, priceView;
    std::weak_ptr<ui::TextField> priceF;

    // The calls' services; null: the process's (ApiServices::shared()).
    void setApi(ApiServices* api) { api_ = api; }

    // --- controller -----------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void initUI();
    // A touch on the background ends editing.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

    // --- actions --------------------------------------------------------------------------------
    void doSelectedPriceBtn(ui::Button& sender);
    void payTypeBtnClick(ui::Button& sender);
    void doPay();
    // Re-reads the balance, always through the main queue.
    void paySuccess();

    // --- the amount field -----------------------------------------------------------------------
    void textFieldDidBeginEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    // The preset button of that tag inside priceView (null when the layout has none).
    std::shared_ptr<ui::Button> priceButtonWithTag(int tag) const;

    void connections(ui::Connections& table) override;

private:
    ApiServices& api() const;
    void payWithAlipay(const std::string& amount);
    void payWithWx(const std::string& amount);
    static std::function<void(const ReplyField&)> orderFailed(std::weak_ptr<QNSuPtbVC> weak);
    void didReadBalance(const port::Value& reply);
    void toast(const std::string& text);
    void hideHUD();

    ApiServices* api_ = nullptr;
};

}  // namespace velto::channel_sdk
