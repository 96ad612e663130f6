// What the app's launch needs of the parts of the shell that talk to the game and the SDKs: the
// game bridge, the channel-aggregation SDK and the publisher statistics. The launch
// (AppDelegate) calls only this; app/bridge/ provides the product's implementation
// (makeProductShellGlue), tests hand in recording ones.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "port/base/value.h"

namespace velto {
class VeltoNativeIOS;
}

namespace velto::app {

class ShellGlue {
public:
    virtual ~ShellGlue() = default;

    // Launch step 10: the game bridge's shared instance takes the facade (initSDK:).
    virtual void initBridge(VeltoNativeIOS& native) = 0;

    // The aggregation SDK's initialise-with-configuration call, with the product key and code of
    // the build and the launch options. 0 is success; any other value is the SDK's error code.
    virtual int initAggregator(const std::string& productKey, const std::string& productCode,
                               const port::Value& launchOptions) = 0;

    // A configuration value of the aggregation SDK ("com.fenmora.channel"); nullopt when it has none.
    virtual std::optional<std::string> aggregatorConfigValue(const std::string& key) = 0;

    // The statistics component's InitPost:HVChannelCode:.
    virtual void statisticsInit(const std::string& productCode, const std::string& channelCode) = 0;

    // The statistics component's setAppSplash: with a bundle image name.
    virtual void showAppSplash(const std::string& imageName) = 0;
};

// The product's glue (app/bridge/).
std::unique_ptr<ShellGlue> makeProductShellGlue();

}  // namespace velto::app
