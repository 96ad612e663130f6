// The game icon against nginx on 127.0.0.1: an https image replaces the placeholder; http only
// with the plain-http setting and never by a redirect (refused ones never reach the server's
// log); other schemes, a
// failed fetch, an unknown issuer and bytes that are not an image keep the placeholder; a
// newer call wins; a view released before its image arrives is left alone.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "channel_sdk/ui/game_icon.h"
#include "tests/channel_sdk/ui/kit_images.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
namespace fs = std::filesystem;

constexpr uint32_t kPlace = 0x00FF00, kServed = 0x0000FF, kOther = 0xFF00FF;

class GameIconTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeSelfSignedCertificate(cert.path(), "IP:127.0.0.1"));
        writePng(bundle.file("App.app/VEVAR.bundle/place@2x.png"), 8, 8, kPlace);
        writePng(served.file("icon.png"), 12, 12, kServed);
        writePng(served.file("other.png"), 12, 12, kOther);
        std::ofstream(served.file("text.png")) << "<html>not found, really</html>";
        http = std::make_unique<NginxServer>(NginxServer::Options{.root = served.path()});
        ASSERT_TRUE(http->ok()) << http->error();
        https = std::make_unique<NginxServer>(NginxServer::Options{
            .root = served.path(),
            .tls = true,
            .certFile = cert.file("cert.pem"),
            .keyFile = cert.file("key.pem"),
            .serverConfig = "location = /moved.png { return 302 " + http->url("/icon.png") + "; }"});
        ASSERT_TRUE(https->ok()) << https->error();
        settings.trustAnchors = cert.file("cert.pem");
    }

    // Sets the icon and waits (real time) until every awaited image has arrived or failed.
    void setIcon(const std::shared_ptr<ui::ImageView>& view, const std::string& url, const std::string& place,
                 const sdk::WebImageSettings& s) {
        sdk::setGameIconWithUrlStr(view, url, place, s, main, 2);
    }
    void settle() { ASSERT_TRUE(driver.pumpUntil([] { return sdk::gameIconFetchesPending() == 0; })); }

    TempDir cert{"cert"}, served{"served"}, bundle{"bundle"};
    port::Bundle main{bundle.file("App.app")};
    std::unique_ptr<NginxServer> https, http;
    sdk::WebImageSettings settings;
};

TEST_F(GameIconTest, WhatEachUrlEndsShowing) {
    sdk::WebImageSettings plainHttp = settings;
    plainHttp.allowHttp = true;
    sdk::WebImageSettings systemAnchors;  // the test's certificate is not among them
    struct Case {
        std::string what, url, place;
        const sdk::WebImageSettings* settings;
        uint32_t shown;  // 0: no image
        bool httpsRequest, httpRequest;
    };
    const Case cases[] = {
        {"https image", https->url("/icon.png"), "place", &settings, kServed, true, false},
        {"https image, no placeholder", https->url("/icon.png"), "", &settings, kServed, true, false},
        {"https missing", https->url("/missing.png"), "place", &settings, kPlace, true, false},
        {"https missing, no placeholder", https->url("/missing.png"), "", &settings, 0, true, false},
        {"https not an image", https->url("/text.png"), "place", &settings, kPlace, true, false},
        {"unknown issuer", https->url("/icon.png"), "place", &systemAnchors, kPlace, false, false},
        {"http refused", http->url("/icon.png"), "place", &settings, kPlace, false, false},
        {"http allowed", http->url("/icon.png"), "place", &plainHttp, kServed, false, true},
        {"https redirected to http", https->url("/moved.png"), "place", &plainHttp, kPlace, true, false},
        {"other scheme", "ftp://127.0.0.1/icon.png", "place", &plainHttp, kPlace, false, false},
        {"not a URL", "icon.png", "place", &settings, kPlace, false, false},
        {"missing placeholder", "icon.png", "nothing", &settings, 0, false, false},
    };
    for (const Case& c : cases) {
        const size_t httpsBefore = https->log().size(), httpBefore = http->log().size();
        auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
        setIcon(view, c.url, c.place, *c.settings);
        // The placeholder shows at once.
        if (!c.place.empty() && c.place != "nothing") {
            ASSERT_NE(view->image(), nullptr) << c.what;
            EXPECT_EQ(colorOf(*view->image()), kPlace) << c.what;
            EXPECT_EQ(view->image()->scale(), 2) << c.what;
        }
        settle();
        if (c.shown) {
            ASSERT_NE(view->image(), nullptr) << c.what;
            EXPECT_EQ(colorOf(*view->image()), c.shown) << c.what;
        } else {
            EXPECT_EQ(view->image(), nullptr) << c.what;
        }
        // nginx writes its log line after the answer: wait for lines that should come.
        if (c.httpsRequest) EXPECT_TRUE(https->waitForLog(httpsBefore + 1)) << c.what;
        if (c.httpRequest) EXPECT_TRUE(http->waitForLog(httpBefore + 1)) << c.what;
        EXPECT_EQ(http->log().size(), httpBefore + (c.httpRequest ? 1 : 0)) << c.what;
        if (!c.httpsRequest) EXPECT_EQ(https->log().size(), httpsBefore) << c.what;
    }
}

TEST_F(GameIconTest, NoUrlAndNoPlaceholderChangesNothing) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
    setIcon(view, https->url("/other.png"), "", settings);
    settle();
    ASSERT_NE(view->image(), nullptr);
    auto before = view->image();
    setIcon(view, "", "", settings);
    setIcon(view, "not a url", "", settings);
    EXPECT_EQ(view->image(), before);
}

TEST_F(GameIconTest, TheNewestCallWinsAndAReleasedViewIsLeftAlone) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
    // Both fetches start before either answer is delivered on the main queue.
    setIcon(view, https->url("/icon.png"), "place", settings);
    setIcon(view, https->url("/other.png"), "place", settings);
    settle();
    ASSERT_TRUE(https->waitForLog(2));
    ASSERT_TRUE(runUntilIdle());  // a late first answer has come by now
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(colorOf(*view->image()), kOther);

    // A fetch overtaken by a placeholder set directly never lands.
    setIcon(view, https->url("/icon.png"), "place", settings);
    setIcon(view, "no url", "place", settings);
    EXPECT_EQ(sdk::gameIconFetchesPending(), 0u);
    ASSERT_TRUE(https->waitForLog(3));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(colorOf(*view->image()), kPlace);

    // Released before its image arrives.
    std::weak_ptr<ui::ImageView> gone = view;
    setIcon(view, https->url("/icon.png"), "place", settings);
    view.reset();
    EXPECT_TRUE(gone.expired());
    settle();
}

}  // namespace
}  // namespace velto::test
