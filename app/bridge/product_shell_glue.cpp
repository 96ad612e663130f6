// The product's ShellGlue: the game bridge, the aggregation SDK with this program's channel
// adapter, and the publisher statistics.
#include "app/bridge/bridge_settings.h"
#include "app/bridge/channel_adapter.h"
#include "app/bridge/game_bridge.h"
#include "app/bridge/statistics.h"
#include "app/shell/shell_glue.h"
#include "port/sdk/aggregation_sdk.h"

namespace velto::app {

namespace {

// Keeps no state of its own: the calls are forwarded to process-wide instances.
class ProductShellGlue final : public ShellGlue {
public:
    // The launch lets go of the glue with the facade: the bridge forgets it then.
    ~ProductShellGlue() override { FenmoraJniHelper::defaultInstance().releaseFacade(); }

    void initBridge(VeltoNativeIOS& native) override { FenmoraJniHelper::defaultInstance().initSDK(native); }

    int initAggregator(const std::string& productKey, const std::string& productCode,
                       const port::Value& launchOptions) override {
        // One snapshot of the settings supplies the adapter class and the notification names, so
        // they belong together.
        const BridgeSettings s = BridgeSettings::current();
        // Registered before initWithConfig, because the configuration handed over there refers to
        // the adapter class.
        ChannelAdapter::registerClass();
        port::sdk::AggregationConfig config;
        config.productKey = productKey;
        config.productCode = productCode;
        config.adapterClass = s.channelAdapterClass;
        config.channelInitNotification = s.channelInitNotification;
        config.channelLoginNotification = s.channelLoginNotification;
        config.channelLogoutNotification = s.channelLogoutNotification;
        config.channelRechargeNotification = s.channelRechargeNotification;
        // The SDK's result code goes back to the caller unchanged.
        return port::sdk::AggregationSdk::shared().initWithConfig(config, launchOptions);
    }

    std::optional<std::string> aggregatorConfigValue(const std::string& key) override {
        return port::sdk::AggregationSdk::shared().configValue(key);
    }

    void statisticsInit(const std::string& productCode, const std::string& channelCode) override {
        // InitPost also sends the channel lock query. It ignores the product code passed here and
        // takes the game id from the bundle's info dictionary instead.
        Datasdk::defaultInstance().InitPost(productCode, channelCode);
    }

    // A static call, which needs no Datasdk instance and no earlier statisticsInit.
    void showAppSplash(const std::string& imageName) override { Datasdk::setAppSplash(imageName); }
};

}  // namespace

// The caller owns the glue, and destroying it is what detaches the facade from the bridge.
std::unique_ptr<ShellGlue> makeProductShellGlue() { return std::make_unique<ProductShellGlue>(); }

}  // namespace velto::app
