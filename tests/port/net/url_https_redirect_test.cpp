// Sessions that keep to https, against an https server and a plain one on 127.0.0.1: every
// redirect status that points from https to http fails the task before the plain server is
// contacted (its log stays empty once the task has completed), with one error line naming the
// refused location; redirects that stay on https are followed with the usual method rules.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "port/net/url_session.h"
#include "tests/port/net/net_test_util.h"
#include "tests/support/http_server.h"

namespace velto::port {
namespace {

using test::HttpReply;
using test::HttpServer;
using test::RecordedRequest;

class HttpsOnlyRedirects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(secure.ok());
        ASSERT_TRUE(plain.ok());
        // Each path answers its status with the Location in the query ("?to=" ...).
        secure.route("", "*", [](const RecordedRequest& r) {
            if (r.path == "/landed") return HttpReply{.body = "landed " + r.method + " " + r.body};
            const int status = std::stoi(r.path.substr(1));
            return HttpReply{.status = status, .headers = {{"Location", r.header("X-To")}}};
        });
        plain.route("", "*", [](const RecordedRequest& r) { return HttpReply{.body = "plain " + r.method}; });
    }

    std::shared_ptr<UrlSession> session(bool httpsOnly) {
        UrlSessionConfiguration config;
        config.caFile = secure.anchorsPath();
        config.refuseRedirectsLeavingHttps = httpsOnly;
        config.errorLog = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        return UrlSession::create(config);
    }
    std::vector<std::string> errorLines() {
        std::lock_guard lock(mutex);
        return lines;
    }
    void clearLines() {
        std::lock_guard lock(mutex);
        lines.clear();
    }

    HttpServer secure{{.tls = true}};
    HttpServer plain;
    std::mutex mutex;
    std::vector<std::string> lines;
};

UrlRequest redirectedRequest(const HttpServer& from, int status, const std::string& method, const std::string& to) {
    UrlRequest request(from.url("/" + std::to_string(status)));
    request.method = method;
    if (method == "POST") request.body = "password=secret";
    request.setValue("X-To", to);
    return request;
}

TEST_F(HttpsOnlyRedirects, ARedirectThatLeavesHttpsFailsBeforeThePlainServerIsAsked) {
    auto s = session(true);
    const std::string target = plain.url("/game.zip");
    for (int status : {301, 302, 303, 307, 308}) {
        for (const char* method : {"GET", "POST"}) {
            // The query may carry signs: the log line leaves it out. An upper-case scheme is the
            // same scheme.
            for (const std::string& to : {target + "?sign=abc", "HTTP" + target.substr(4)}) {
                SCOPED_TRACE(std::to_string(status) + " " + method + " to " + to);
                clearLines();
                const size_t asked = secure.requestCount();
                const test::FetchResult r = test::fetch(*s, redirectedRequest(secure, status, method, to));
                ASSERT_TRUE(r.error);
                EXPECT_EQ(r.error->code, kUrlErrorSecureConnectionRequired);
                EXPECT_NE(r.error->description.find(plain.url("/game.zip")), std::string::npos)
                    << r.error->description;
                EXPECT_EQ(r.body, "");
                EXPECT_EQ(secure.requestCount(), asked + 1);
                EXPECT_EQ(plain.requestCount(), 0u);
                ASSERT_EQ(errorLines().size(), 1u);
                EXPECT_EQ(errorLines()[0], "redirect refused, it leaves https: " + target);
            }
        }
    }
    s->finishTasksAndInvalidate();
}

TEST_F(HttpsOnlyRedirects, RedirectsThatStayOnHttpsAreFollowedWithTheMethodRules) {
    auto s = session(true);
    const std::string scheme = "https:";
    for (int status : {301, 302, 303, 307, 308}) {
        for (const char* method : {"GET", "POST"}) {
            // Absolute, and scheme-relative (which keeps https).
            for (const std::string& to : {secure.url("/landed"), secure.url("/landed").substr(scheme.size())}) {
                SCOPED_TRACE(std::to_string(status) + " " + method + " to " + to);
                const test::FetchResult r = test::fetch(*s, redirectedRequest(secure, status, method, to));
                ASSERT_FALSE(r.error) << r.error->description;
                ASSERT_TRUE(r.response);
                EXPECT_EQ(r.response->statusCode, 200);
                EXPECT_EQ(r.response->url, secure.url("/landed"));
                // 307 and 308 send the request again as it was; 303, and 301 or 302 after a
                // POST, turn it into a GET without a body.
                const bool post = std::string(method) == "POST";
                const bool keeps = status == 307 || status == 308 || !post;
                EXPECT_EQ(r.body, keeps ? "landed " + std::string(method) + " " + (post ? "password=secret" : "")
                                        : std::string("landed GET "));
            }
        }
    }
    EXPECT_TRUE(errorLines().empty());
    EXPECT_EQ(plain.requestCount(), 0u);
    s->finishTasksAndInvalidate();
}

TEST_F(HttpsOnlyRedirects, OtherSessionsFollowAsBefore) {
    // Plain http first: its redirects are the caller's business.
    auto s = session(true);
    plain.route("", "/302", HttpReply{.status = 302, .headers = {{"Location", "/elsewhere"}}});
    test::FetchResult r = test::fetch(*s, UrlRequest(plain.url("/302")));
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.body, "plain GET");
    s->finishTasksAndInvalidate();
    // A session that does not keep to https follows the downgrade (the runtime's own requests).
    auto open = session(false);
    r = test::fetch(*open, redirectedRequest(secure, 302, "GET", plain.url("/game.zip")));
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.body, "plain GET");
    EXPECT_TRUE(errorLines().empty());
    open->finishTasksAndInvalidate();
}

}  // namespace
}  // namespace velto::port
