#pragma once
// The error a pay step reports beside its status text: a domain naming what failed ("支付失败",
// "支付失败,用户取消支付"), a code and optional user information (the payment service's
// explanation under "ErrorInfo"). A confirmed pay carries none (std::nullopt where it is passed).
#include <string>

#include "port/base/value.h"

namespace velto::channel_sdk {

inline constexpr const char* kPayErrorInfoKey = "ErrorInfo";

struct PayError {
    std::string domain;
    int code = 0;
    port::Dictionary userInfo;

    bool operator==(const PayError&) const = default;
};

}  // namespace velto::channel_sdk
