// Runs the real `velto` binary as a user would and checks what it leaves behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "port/gl/png.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr together
};

Outcome runVelto(const std::string& args) {
    Outcome o;
    std::string command = std::string(VELTO_RUNNER) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return o;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) o.output.append(buf.data(), n);
    int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

class RunnerTest : public testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VELTO_TEST_TMP");
        dir_ = fs::path(base ? base : "/tmp") /
               ("runner-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game");
    }
    fs::path dir_;
};

TEST_F(RunnerTest, RunsHeadlessAndWritesTheLastFrame) {
    auto shot = dir_ / "shot.png";
    auto home = dir_ / "home";
    auto o = runVelto("run " + (dir_ / "game").string() + " --frames 3 --size 20x10 --scale 2" +
                      " --home " + home.string() + " --screenshot " + shot.string());
    ASSERT_EQ(o.status, 0) << o.output;

    std::string error;
    auto image = velto::port::png::read(shot.string(), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 20);
    for (size_t i = 0; i < image->rgba.size(); i += 4) {
        ASSERT_EQ(image->rgba[i], 0);
        ASSERT_EQ(image->rgba[i + 3], 255) << "the cleared screen is opaque";
    }
    for (const char* folder : {"Documents", "Library", "Library/Caches", "tmp"})
        EXPECT_TRUE(fs::is_directory(home / folder)) << folder;
}

TEST_F(RunnerTest, ReportsErrorsWithExitCodes) {
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--help", 0, "usage: velto run"},
        {"", 2, "missing command"},
        {"run " + (dir_ / "game").string() + " --frames x", 2, "--frames"},
        {"run " + (dir_ / "missing").string() + " --frames 1 --home " + (dir_ / "h").string(), 1,
         "no game folder"},
        {"run " + (dir_ / "game").string() + " --frames 1 --home " + (dir_ / "h").string() +
             " --screenshot " + (dir_ / "no/such/dir/x.png").string(),
         1, "cannot write the screenshot"},
    };
    for (const auto& c : cases) {
        auto o = runVelto(c.args);
        EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.args << "\n" << o.output;
    }
}

}  // namespace
