// Reachability: changes-only reports on the run loop from a driven provider, the Linux flag
// reading over route tables and interface kinds, and the Linux source watching for real.
#include <gtest/gtest.h>

#include <thread>

#include "port/net/reachability.h"
#include "tests/port/net/net_test_util.h"
#include "tests/support/frame_driver.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kReachable = kReachabilityReachable;
// Cellular carries the reachable bit as well, so a modem route differs from a local one only by
// the added WWAN bit.
constexpr uint32_t kCellular = kReachabilityReachable | kReachabilityIsWWAN;

// Drives the provider by hand and runs the loop only at chosen points, which separates the moment
// a change is noticed from the moment it is reported.
TEST(Reachability, ReportsChangesOnlyOnTheRunLoop) {
    test::FrameDriver driver;
    SimulatedReachabilityProvider provider(kReachable);
    Reachability r(provider);
    std::vector<uint32_t> seen;
    r.setCallback([&](uint32_t f) {
        EXPECT_TRUE(MainLoop::isMainThread());
        seen.push_back(f);
    });
    ASSERT_TRUE(r.scheduleWithRunLoop(driver.loop()));
    // A target that is already scheduled refuses a second scheduling.
    EXPECT_FALSE(r.scheduleWithRunLoop(driver.loop()));

    provider.setFlags(kReachable);  // the baseline again: nothing to report
    provider.setFlags(kCellular);
    EXPECT_TRUE(seen.empty());      // delivered by the loop, not by the notifier
    driver.runDue();
    provider.setFlags(kCellular);
    provider.setFlags(0);
    provider.setFlags(std::nullopt);  // unreadable reads as "no route", which it already is
    driver.runDue();
    // Five changes were set but two reports came out: the baseline, the repeated cellular value
    // and the unreadable state after 0 each left the effective flags as they were.
    EXPECT_EQ(seen, (std::vector<uint32_t>{kCellular, 0}));

    // From another thread, as the Linux source notifies.
    std::thread([&] { provider.setFlags(kReachable); }).join();
    // The thread was joined first, so its change is already posted when the loop runs.
    driver.runDue();
    EXPECT_EQ(seen.back(), kReachable);

    // Starts at a value the provider was not given, so the comparison below shows that getFlags
    // wrote to it.
    uint32_t flags = 99;
    EXPECT_TRUE(r.getFlags(flags));
    EXPECT_EQ(flags, kReachable);
    provider.setFlags(std::nullopt);
    // A direct query tells an unreadable state apart from "no route" by failing, whereas the
    // callback path treats both as 0.
    EXPECT_FALSE(r.getFlags(flags));

    // A change already posted when the target stops is dropped, and so is every later one.
    provider.setFlags(kCellular);
    r.unscheduleFromRunLoop();
    provider.setFlags(0);
    driver.runDue();
    // The three are cellular, 0 and reachable. The changes set since the last runDue were still
    // waiting when the target was unscheduled.
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Reachability, NoCallbackAfterTheTargetIsDestroyed) {
    test::FrameDriver driver;
    SimulatedReachabilityProvider provider(0);
    int calls = 0;
    {
        // The inner scope destroys the target while a delivery is pending, and the provider and
        // the loop both outlive it.
        Reachability r(provider);
        r.setCallback([&](uint32_t) { ++calls; });
        r.scheduleWithRunLoop(driver.loop());
        provider.setFlags(kReachable);  // posted, not yet run
    }
    // Covers the second path to a dead target: a notification made after destruction, besides the
    // delivery posted before it.
    provider.setFlags(0);
    driver.runDue();
    EXPECT_EQ(calls, 0);
}

TEST(Reachability, CreateForInternetUsesTheInstalledProvider) {
    SimulatedReachabilityProvider provider(kCellular);
    ReachabilityProvider::install(&provider);
    auto r = Reachability::createForInternet();
    uint32_t flags = 0;
    EXPECT_TRUE(r->getFlags(flags));
    EXPECT_EQ(flags, kCellular);
    // The installed provider is a local of this test, so it has to be uninstalled before
    // returning. Installing null brings back the Linux provider, as the next line checks. The
    // checks above are non-fatal, so a mismatch there still reaches this line.
    ReachabilityProvider::install(nullptr);
    EXPECT_NE(dynamic_cast<LinuxReachabilityProvider*>(&ReachabilityProvider::current()), nullptr);
}

// A fake /proc/net and /sys/class/net.
struct FakeNet {
    // Declared before paths, whose initializer reads dir.path().
    test::TempDir dir;
    LinuxReachabilityProvider::Paths paths{dir.path() + "/proc", dir.path() + "/sys"};

    static constexpr const char* kRouteHead =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The header row is written even when lines is empty, so the table then exists and is readable
    // but has no routes. The IPv6 table has no such row.
    void routes(const std::string& lines) { dir.write("proc/route", kRouteHead + lines); }
    void routes6(const std::string& lines) { dir.write("proc/ipv6_route", lines); }
    void iface(const std::string& name, const std::string& state, const std::string& uevent = "") {
        dir.write("sys/" + name + "/operstate", state + "\n");
        dir.write("sys/" + name + "/uevent", uevent);
    }
    // A default route has destination and mask zero. The flags are hexadecimal: 0003 is up (1)
    // plus gateway (2), so passing "0002" gives a gateway route that is not up.
    static std::string v4Default(const std::string& ifc, const char* flags = "0003") {
        return ifc + "\t00000000\t0102A8C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
    }
    static std::string v4Subnet(const std::string& ifc) {
        return ifc + "\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    }
    // Destination and prefix length are zero, which makes this the IPv6 default route. In flags,
    // bit 0x200 marks a reject route: "00000201" is up and still leads nowhere.
    static std::string v6(const std::string& ifc, const char* flags) {
        return std::string(32, '0') + " 00 " + std::string(32, '0') + " 00 " +
               "fe800000000000000000000000000001 00000400 00000001 00000000 " + flags + " " +
               ifc + "\n";
    }
};

TEST(LinuxReachability, FlagsFromRouteTablesAndInterfaceKinds) {
    // v4 and v6 are the table lines, and ifaces holds name, operstate and uevent text. The
    // expected flags distinguish 0, tables read but no usable route, from nullopt, nothing
    // readable. An operstate of "unknown" still counts as usable, as the rmnet0 case shows.
    struct Case {
        const char* name;
        std::string v4;
        std::string v6;
        std::vector<std::tuple<std::string, std::string, std::string>> ifaces;
        std::optional<uint32_t> flags;
    } cases[] = {
        {"no default route", FakeNet::v4Subnet("eth0"), "", {{"eth0", "up", ""}}, 0u},
        {"default over ethernet", FakeNet::v4Default("eth0"), "", {{"eth0", "up", ""}}, kReachable},
        {"default over wifi", FakeNet::v4Default("wlan0"), "",
         {{"wlan0", "up", "DEVTYPE=wlan\nINTERFACE=wlan0\n"}}, kReachable},
        {"only over a modem", FakeNet::v4Default("wwp0s20"), "",
         {{"wwp0s20", "up", "DEVTYPE=wwan\n"}}, kCellular},
        {"modem by name", FakeNet::v4Default("rmnet0"), "", {{"rmnet0", "unknown", ""}}, kCellular},
        {"wifi and modem: the local link wins", FakeNet::v4Default("wlan0") + FakeNet::v4Default("wwan0"),
         "", {{"wlan0", "up", ""}, {"wwan0", "up", ""}}, kReachable},
        {"interface down", FakeNet::v4Default("eth0"), "", {{"eth0", "down", ""}}, 0u},
        {"route not up", FakeNet::v4Default("eth0", "0002"), "", {{"eth0", "up", ""}}, 0u},
        {"IPv6 only", "", FakeNet::v6("eth0", "00000003"), {{"eth0", "up", ""}}, kReachable},
        {"IPv6 reject route on lo", "", FakeNet::v6("lo", "00200200"), {}, 0u},
        {"IPv6 reject route elsewhere", "", FakeNet::v6("eth0", "00000201"), {{"eth0", "up", ""}}, 0u},
        {"garbage", "x y z\n\t\t\n", "only three words\n", {}, 0u},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case, so interfaces of an earlier one cannot leak in.
        FakeNet net;
        net.routes(c.v4);
        net.routes6(c.v6);
        for (const auto& [name, state, uevent] : c.ifaces) net.iface(name, state, uevent);
        EXPECT_EQ(LinuxReachabilityProvider::flagsFrom(net.paths), c.flags) << c.name;
    }
    // Nothing is written here, so neither route table exists, unlike the garbage case, whose files
    // are readable and give 0.
    FakeNet none;
    EXPECT_EQ(LinuxReachabilityProvider::flagsFrom(none.paths), std::nullopt);
}

TEST(LinuxReachability, TheSourceNoticesARouteAppearing) {
    test::FrameDriver driver;
    FakeNet net;
    net.routes(FakeNet::v4Subnet("eth0"));
    net.iface("eth0", "up");
    LinuxReachabilityProvider provider(net.paths, 5);
    Reachability r(provider);
    std::vector<uint32_t> seen;
    r.setCallback([&](uint32_t f) { seen.push_back(f); });
    r.scheduleWithRunLoop(driver.loop());
    uint32_t flags = 1;
    ASSERT_TRUE(r.getFlags(flags));
    // The subnet route alone gives 0. This is the baseline against which the default route below
    // counts as a change.
    EXPECT_EQ(flags, 0u);

    net.routes(FakeNet::v4Subnet("eth0") + FakeNet::v4Default("eth0"));
    EXPECT_TRUE(driver.pumpUntil([&] { return !seen.empty(); }, test::kRealTimeBound));
    EXPECT_EQ(seen, (std::vector<uint32_t>{kReachable}));
    // The default route stays in the table; the interface state alone has to bring the flags back
    // to 0.
    net.iface("eth0", "down");
    EXPECT_TRUE(driver.pumpUntil([&] { return seen.size() == 2; }, test::kRealTimeBound));
    EXPECT_EQ(seen.back(), 0u);
}

TEST(LinuxReachability, TheRealSourceReadsThisMachine) {
    LinuxReachabilityProvider provider;
    const auto flags = provider.currentFlags();
    // Fatal, because the optional is dereferenced further down.
    ASSERT_TRUE(flags) << "neither /proc/net/route nor /proc/net/ipv6_route is readable";
    EXPECT_EQ(flags, LinuxReachabilityProvider::flagsFrom({}));
    // Watching starts and stops cleanly, with netlink where the sandbox allows it.
    const uint64_t token = provider.addObserver([] {});
    provider.removeObserver(token);
    // Recorded rather than checked, since both values depend on the machine running the test.
    RecordProperty("netlink", provider.usesNetlink() ? "yes" : "no");
    RecordProperty("flags", std::to_string(*flags));
}

}  // namespace
}  // namespace velto::port
