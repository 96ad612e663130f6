#pragma once
// The "福利" tab's list pages (servers, activities) against the stand-in's game lists: what their
// tests share beyond lists_fixture.h (which drives their paging). Both lists read no status, so a
// next page fails only in transport or without its page number, and a first page counts only
// with its page number.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/channel_sdk/usercentre/lists_fixture.h"
#include "tests/support/channel_game_lists_platform.h"

namespace velto::test {

class WelfareListsTest : public UserCentreListsTest {
protected:
    void SetUp() override {
        UserCentreListsTest::SetUp();
        resetPlatform();
    }

    // The platform's rows again, over any answers set on the server for path.
    void resetPlatform(const std::string& path = {}) {
        if (!path.empty()) server.clearAnswers(path);
        games = std::make_unique<ChannelGameListsPlatform>(server, vale().gameID().value_or("?"), 3);
    }

    // A first page's answer the server should not send, and what the page then shows
    // (UserCentreListsTest::badFirstPages).
    struct BadAnswer {
        const char* what;
        std::string body;
        size_t rows;  // taken false: the earlier row stays
        bool taken;
        int32_t page;
        const char* warnKey;   // the key the WARN line names, if one is due
        const char* firstRow;  // as rowsOf shows it, if checked
    };

    // A reply of 100,000 list entries, each made by entry from its index.
    static std::string manyEntries(const std::string& head, const std::function<std::string(int)>& entry) {
        std::string many = head + R"("lists":[)";
        for (int i = 0; i < 100000; ++i) many += (i ? "," : "") + entry(i);
        return many + "]}";
    }

    std::unique_ptr<ChannelGameListsPlatform> games;
};

}  // namespace velto::test
