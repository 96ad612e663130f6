#pragma once
// A JSON text a test writes, as a value: the test fails (and gets the null value) when the text
// does not parse.
#include <gtest/gtest.h>

#include <string_view>

#include "port/base/json.h"
#include "port/base/value.h"

namespace velto::test {

inline port::Value json(std::string_view text) {
    auto v = port::parseJson(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(port::Value());
}

}  // namespace velto::test
