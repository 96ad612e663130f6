// The reachability monitor over port/net's Reachability: the flag-to-status mapping with its
// log line, changes only reaching the callback (a simulated provider drives them on the main
// run loop), and the Linux source read from kernel-style route and interface tables.
#include <gtest/gtest.h>

#include <mutex>

#include "runtime/core/logger.h"
#include "runtime/web/http/reachability.h"
#include "tests/runtime/web/http/web_test_support.h"

namespace velto {
namespace {

using namespace port;

// Drives the static NetworkReachability interface against whichever provider is installed through
// ReachabilityProvider::install. The fixture owns the providers, since install takes a plain
// pointer, and gathers the monitor's log lines through a console sink. A test installs a provider,
// creates the monitor directly or through NetworkStateListener, then checks the status, the
// callback values or the gathered lines. Simulated flag changes are followed by a run of the frame
// driver before the results are compared.
class ReachabilityTest : public ::testing::Test {
protected:
    // Starts without a monitor, so a status or callback left by another test cannot leak in. The
    // sink keeps only the flag-status lines, so other logging does not disturb the counts.
    void SetUp() override {
        NetworkReachability::destroy();
        setConsoleSink([this](int, std::string_view, std::string_view text) {
            std::lock_guard lock(mutex);
            if (text.find("Reachability Flag Status") != std::string_view::npos) {
                lines.emplace_back(text);
            }
        });
    }
    // The monitor goes before its provider is uninstalled, and the sink is cleared last because
    // its lambda captures this fixture.
    void TearDown() override {
        NetworkReachability::destroy();
        ReachabilityProvider::install(nullptr);
        setConsoleSink({});
    }
    size_t lineCount() {
        std::lock_guard lock(mutex);
        return lines.size();
    }

    // Providers outlive the monitor: TearDown destroys it before the members go.
    std::unique_ptr<SimulatedReachabilityProvider> sim;
    std::unique_ptr<LinuxReachabilityProvider> fromFiles;
    test::FrameDriver driver;
    // Guards lines; the sink and the readers of lines take it.
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(ReachabilityTest, StatusFromFlags) {
    struct Case {
        uint32_t flags;
        int32_t status;
        const char* line;
    } cases[] = {
        {kReachabilityReachable | kReachabilityIsWWAN, 1, "Reachability Flag Status: WR -------"},
        {kReachabilityReachable, 2, "Reachability Flag Status: -R -------"},
        {kReachabilityReachable | kReachabilityConnectionRequired, 0,
         "Reachability Flag Status: -R -c-----"},
        {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnDemand,
         2, "Reachability Flag Status: -R -c--D--"},
        {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic |
             kReachabilityInterventionRequired, 0, "Reachability Flag Status: -R -cCi---"},
        {kReachabilityIsWWAN, 0, "Reachability Flag Status: W- -------"},
        {0x3003F | kReachabilityIsWWAN, 1, "Reachability Flag Status: WR tcCiDld"},
    };
    // statusFromFlags itself logs the line, so the newest entry belongs to this case. The lock
    // comes after the call because the sink takes the same non-recursive mutex.
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkReachability::statusFromFlags(c.flags), c.status) << c.line;
        std::lock_guard lock(mutex);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
}

TEST_F(ReachabilityTest, OnlyChangesReachTheCallback) {
    // Before the monitor exists: nothing, and the status reads 0.
    NetworkReachability::setStatusCallback([](int32_t) { FAIL() << "no monitor yet"; });
    EXPECT_EQ(NetworkReachability::getStatus(), 0);

    sim = std::make_unique<SimulatedReachabilityProvider>(kReachabilityReachable);
    SimulatedReachabilityProvider& provider = *sim;
    ReachabilityProvider::install(&provider);
    NetworkStateListener listener;
    listener.start();
    EXPECT_EQ(NetworkReachability::getStatus(), 2);
    // Neither the getStatus call made without a monitor nor the one just above adds a line.
    EXPECT_EQ(lineCount(), 1u);  // the first read

    std::vector<int32_t> seen;
    // Set after start, so the initial status 2 is not in seen.
    NetworkReachability::setStatusCallback([&](int32_t s) { seen.push_back(s); });
    provider.setFlags(kReachabilityReachable | kReachabilityIsWWAN);
    driver.runDue();
    provider.setFlags(kReachabilityReachable | kReachabilityIsWWAN | kReachabilityIsDirect);
    driver.runDue();  // other flags, same status: no call
    provider.setFlags(std::nullopt);  // unreadable: no notification to judge
    driver.runDue();
    provider.setFlags(0);
    driver.runDue();
    provider.setFlags(kReachabilityReachable);
    driver.runDue();
    // From 2, the WWAN flags give 1, the direct flag leaves it at 1, zero flags give 0 and plain
    // reachable gives 2 again.
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(NetworkReachability::getStatus(), 2);
    // The first read and the four readable flag sets make five; further reads may log more.
    EXPECT_GE(lineCount(), 5u);
}

TEST_F(ReachabilityTest, UnreadableFlagsStartAtZero) {
    sim = std::make_unique<SimulatedReachabilityProvider>(std::nullopt);
    ReachabilityProvider::install(sim.get());
    NetworkReachability::create();
    EXPECT_EQ(NetworkReachability::getStatus(), 0);
}

TEST_F(ReachabilityTest, TheLinuxSourceReadsRoutesAndInterfaceKinds) {
    test::TempDir tmp;
    const std::string root = tmp.path();
    LinuxReachabilityProvider::Paths paths{root + "/proc/net", root + "/sys/class/net"};
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The IPv6 table is kept empty, so the IPv4 rows alone decide the status.
    auto setRoutes = [&](const std::string& rows) {
        test::writeFile(paths.procNet + "/route", header + rows);
        test::writeFile(paths.procNet + "/ipv6_route", "");
    };
    auto addInterface = [&](const std::string& name, const std::string& devtype) {
        test::writeFile(paths.sysClassNet + "/" + name + "/operstate", "up\n");
        test::writeFile(paths.sysClassNet + "/" + name + "/uevent",
                            devtype.empty() ? "INTERFACE=" + name + "\n"
                                            : "DEVTYPE=" + devtype + "\nINTERFACE=" + name + "\n");
    };
    addInterface("wlan0", "wlan");
    addInterface("wwan0", "wwan");
    // Destination and mask are both zero, which makes this a default route; flags 0003 mean up and
    // through a gateway.
    const std::string wifiDefault = "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    const std::string cellDefault = "wwan0\t00000000\t0101A8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n";

    fromFiles = std::make_unique<LinuxReachabilityProvider>(paths, 0);
    ReachabilityProvider::install(fromFiles.get());
    struct Case {
        std::string rows;
        // With both rows present wlan0 wins: it comes first and has the lower metric, 600 against
        // 700.
        int32_t status;
    } cases[] = {{wifiDefault, 2}, {cellDefault, 1}, {wifiDefault + cellDefault, 2}, {"", 0}};
    for (const auto& c : cases) {
        setRoutes(c.rows);
        // No destroy comes between cases, so calling create again must pick up the rewritten
        // table.
        NetworkReachability::create();
        EXPECT_EQ(NetworkReachability::getStatus(), c.status) << c.rows;
    }
    // The monitor is dropped before its provider is uninstalled; the create below then runs
    // without the temporary tables.
    NetworkReachability::destroy();
    ReachabilityProvider::install(nullptr);

    // This machine's own tables: some status, and no crash.
    NetworkReachability::create();
    int32_t status = NetworkReachability::getStatus();
    // The host's network is unknown here, so only the range of the three statuses can be checked.
    EXPECT_TRUE(status >= 0 && status <= 2);
}

}  // namespace
}  // namespace velto
