// A glue that does nothing, so that the app links before the product's bridges are in.
#include "app/shell/shell_glue.h"

namespace velto::app {

namespace {

class PlaceholderGlue final : public ShellGlue {
public:
    void initBridge(VeltoNativeIOS&) override {}
    int initAggregator(const std::string&, const std::string&, const port::Value&) override { return 0; }
    std::optional<std::string> aggregatorConfigValue(const std::string&) override { return std::nullopt; }
    void statisticsInit(const std::string&, const std::string&) override {}
    void showAppSplash(const std::string&) override {}
};

}  // namespace

std::unique_ptr<ShellGlue> makeProductShellGlue() { return std::make_unique<PlaceholderGlue>(); }

}  // namespace velto::app
