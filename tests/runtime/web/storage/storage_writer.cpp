// A program that writes localStorage items through WebStorage, one by one, and reports each
// write on standard output once it returned ("<index>\n"; "refused <index>\n" for a refusal),
// after a first line "ready". With "remove", after every item whose index is 3 modulo 4 it
// removes the item before it and reports that once it returned ("removed <index>\n"). The
// durability tests kill it at random points.
// Usage: storage_writer local|sqlite <home> <run> <count> [remove]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "port/device/app_paths.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/web/storage/web_storage.h"
#include "tests/runtime/web/storage/storage_writer_items.h"

namespace {

void say(const std::string& line) {
    std::string text = line + "\n";
    if (::write(1, text.data(), text.size()) != ssize_t(text.size())) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velto;
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "remove")) return 2;
    const bool removing = argc == 6;
    const std::string backend = argv[1], home = argv[2];
    const int run = std::atoi(argv[3]), count = std::atoi(argv[4]);
    port::AppPaths::init(home);
    FileUtils::setWorkDirectory(home + "/work");
    RuntimeOptions::set(option_keys::kRuntimeMode, "0");
    if (backend == "sqlite") RuntimeOptions::set(option_keys::kLocalStorageDb, "store.db");
    WebStorage::init(test::kWriterUrl);
    say("ready");
    for (int i = 0; i < count; ++i) {
        if (WebStorage::setItem(test::writerKey(run, i), test::writerValue(run, i)))
            say(std::to_string(i));
        else
            say("refused " + std::to_string(i));
        if (removing && i % 4 == 3) {
            WebStorage::removeItem(test::writerKey(run, i - 1));
            say("removed " + std::to_string(i - 1));
        }
    }
    WebStorage::shutdown();
    return 0;
}
