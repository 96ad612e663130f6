// The URLs with which the payment app returns to the app, over arbitrary bytes, through the
// payment service's result processing. Besides memory safety: a result always has a status and
// no keys but the status and the memo, and written back as a return URL of the same scheme it
// reads as the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "port/sdk/payment_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::port::sdk;
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const std::optional<velto::port::Dictionary> result = readPaymentReturnURL(url);
    if (!result) return 0;
    auto status = result->find(kPaymentResultStatusKey);
    if (status == result->end() || !status->second.isString()) std::abort();
    auto memo = result->find(kPaymentMemoKey);
    if (result->size() != (memo == result->end() ? 1u : 2u)) std::abort();
    const std::string scheme(url.substr(0, url.find("://")));
    const std::optional<std::string> memoText =
        memo == result->end() ? std::nullopt : std::optional<std::string>(memo->second.asString());
    const std::string again = paymentReturnURL(scheme, status->second.asString(), memoText);
    if (readPaymentReturnURL(again) != result) std::abort();
    return 0;
}
