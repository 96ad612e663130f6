#pragma once
// The bridge between the game's script and the aggregation layer: the host messages "TQLogin",
// "TQLogout", "TQSdkSubmitExtendData" and "pay" from the game, and "loginCallBack" and
// "logoutCallBack" back to it, through the runtime facade.
#include <string>

#include "port/base/value.h"

namespace velto {
class VeltoNativeIOS;
}

namespace velto::app {

class FenmoraJniHelper {
public:
    static FenmoraJniHelper& defaultInstance();

    // Keeps the facade (until releaseFacade), starts the aggregator bridge's observers and
    // registers the four handlers.
    void initSDK(VeltoNativeIOS& native);
    // Forgets the facade before it goes away; messages to the game are dropped from then on.
    void releaseFacade();
    void setExternalInterfaces();

    static void loginOC();
    static void gameSDKLogout();
    static void TQSdkSubmitExtendData(const port::Value& message);
    static void pay(const port::Value& message);

    // "loginCallBack": "" for a failure (or a success without user id or token), else the
    // pretty-printed {"uin","sessionId","channel"}.
    void SNSLoginResult(int code);
    // "logoutCallBack" with "".
    void tqLogoffSuccess();

private:
    void send(const char* name, const std::string& value);

    VeltoNativeIOS* native_ = nullptr;
};

}  // namespace velto::app
