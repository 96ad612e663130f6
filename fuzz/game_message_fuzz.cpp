// The game's host-message JSON over arbitrary bytes: parsed into a dictionary, its role and
// order fields read as the aggregator bridge reads them (messageText, messageInteger), and the log form written. Besides
// memory safety: the log form never shows a "sessionId" or "sign" value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/bridge/game_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const velto::port::Value message = velto::app::parseGameMessage(text);
    if (!message.isNull() && !message.isDictionary()) std::abort();
    for (const char* key : {"serverId", "nickName", "uid", "itemId", "itemName", "orderId", "extrasParams",
                            "goodsDesc", "isCreateRole"})
        (void)velto::app::messageText(message, key);
    (void)velto::app::messageInteger(message, "itemPrice");
    (void)velto::app::describeForLog(message);
    // Whatever a secret's value, the log form hides it.
    const velto::port::Value secret(velto::port::Dictionary{{"sessionId", text}, {"sign", message}});
    if (velto::app::describeForLog(secret) != "{\"sessionId\":\"***\",\"sign\":\"***\"}") std::abort();
    return 0;
}
