// velto: runs an HTML5 game package headless or in a window. See `velto --help`.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/velto/run_options.h"
#include "tools/velto/runner.h"

int main(int argc, char** argv) {
    using velto::tools::ParseResult;
    std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = velto::tools::parseCommandLine(args);
    switch (parsed.action) {
    case ParseResult::Action::Help:
        std::fputs(velto::tools::usageText().c_str(), stdout);
        return 0;
    case ParseResult::Action::Error:
        std::fprintf(stderr, "velto: %s\n(see velto --help)\n", parsed.error.c_str());
        return 2;
    case ParseResult::Action::Run:
        break;
    }
    auto result = velto::tools::runGame(parsed.options);
    if (result.exitCode != 0) std::fprintf(stderr, "velto: %s\n", result.error.c_str());
    return result.exitCode;
}
