// The process ending while https transfers are under way. The engine thread lives as long as the
// process and may be inside OpenSSL (reading trust anchors, a handshake) when some thread calls
// exit(): OpenSSL's own exit handler frees its global tables on that thread, so the engine must
// be out of OpenSSL for good before it runs. A child process (this program again, started
// fresh so that its engine and OpenSSL start as in any program) fetches over TLS from nginx with
// trust-anchor files that change from connection to connection, so that each connection reads
// its file again, and calls exit() in the middle; under AddressSanitizer a freed table read by
// the engine shows as a report in the child's errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "port/net/url_session.h"
#include "tests/port/net/net_test_util.h"

extern char** environ;

namespace velto::port {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildVariable = "VELTO_URL_EXIT_CHILD";

std::atomic<bool> gExitingChild{false};

// Runs at the very end of exit(), after every exit handler (OpenSSL's included): a fault on the
// engine thread gets the time to be reported before the process is gone.
__attribute__((destructor)) void waitForLateReports() {
    if (gExitingChild.load()) std::this_thread::sleep_for(1500ms);
}

// The child: its order in the variable, lines of "<fetches to wait for>", the URL, then the
// trust-anchor files.
[[noreturn]] void fetchAndExit(const std::string& order) {
    std::istringstream in(order);
    int settle = 0;
    std::string url, file;
    in >> settle >> url;
    std::vector<std::shared_ptr<UrlSession>> sessions;
    while (in >> file) {
        UrlSessionConfiguration config;
        config.caFile = file;
        sessions.push_back(UrlSession::create(config));
    }
    if (sessions.empty()) _exit(4);
    gExitingChild = true;
    std::atomic<int> done{0}, ok{0};
    for (int i = 0; i < 400; ++i) {
        sessions[i % sessions.size()]
            ->dataTask(UrlRequest(url + "?n=" + std::to_string(i)),
                       [&](std::string, std::optional<UrlResponse> r, std::optional<UrlError> e) {
                           if (!e && r && r->statusCode == 200) ++ok;
                           ++done;
                       })
            ->resume();
    }
    const auto bound = std::chrono::steady_clock::now() + 20s;
    while (done.load() < settle && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(1ms);
    }
    // No fetch came through: the anchors were not read as meant, and the exit tests nothing.
    if (ok.load() == 0) _exit(3);
    std::exit(0);
}

// Started with the variable set, this program is the child and never reaches the tests.
const bool gIsChild = [] {
    if (const char* order = std::getenv(kChildVariable)) fetchAndExit(order);
    return false;
}();

TEST(UrlExitTest, ExitDuringHttpsFetchesIsClean) {
    test::TempDir root, certs;
    root.write("i.png", std::string(3000, 'p'));
    ASSERT_TRUE(test::makeSelfSignedCertificate(certs.path(), "IP:127.0.0.1"));
    // Several files with the same anchor, each after the system's bundle so that reading one
    // takes a while.
    std::string bundle;
    if (std::filesystem::exists("/etc/ssl/certs/ca-certificates.crt")) {
        bundle = test::readFile("/etc/ssl/certs/ca-certificates.crt");
    }
    const std::string cert = test::readFile(certs.file("cert.pem"));
    std::string anchors;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "anchors" + std::to_string(i) + ".pem";
        anchors += "\n" + certs.write(name, bundle + "\n" + cert);
    }
    test::NginxServer nginx({.root = root.path(),
                             .tls = true,
                             .certFile = certs.file("cert.pem"),
                             .keyFile = certs.file("key.pem")});
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    for (int settle : {1, 10, 40}) {
        const std::string log = certs.file("child.log");
        const std::string order =
            std::string(kChildVariable) + "=" + std::to_string(settle) + "\n" + nginx.url("/i.png") + anchors;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(const_cast<char*>(order.c_str()));
        env.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=-*";
        char* argv[] = {self, filter, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string errors = test::readFile(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    errors.find("Sanitizer") == std::string::npos)
            << "after " << settle << " fetches: "
            << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                  : "signal " + std::to_string(WTERMSIG(status)))
            << "\n" << errors.substr(0, 6000);
    }
}

}  // namespace
}  // namespace velto::port
