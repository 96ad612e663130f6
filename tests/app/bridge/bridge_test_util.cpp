/*
 * Prepares what the bridge tests run against: a bundle on disk, channel configuration bytes and a
 * server with canned answers. useAppHome comes first, because configuration files are written into
 * the bundle folder it makes. The bytes of keyedArchiveOf can then pass through opensslDesEncrypt,
 * so the program's decryption is checked against a separate implementation. routeStatistics has to
 * run before the code under test sends anything, and postsTo reads what was recorded.
 */
#include "tests/app/bridge/bridge_test_util.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>

#include "app/bridge/game_message.h"
#include "port/device/app_paths.h"
#include "port/device/plist.h"
#include "tests/support/file_io.h"
#include "tests/support/tool_runner.h"

namespace velto::test {

void useAppHome(const std::string& home, const port::Dictionary& info) {
    // Bundles are read once per path: a folder of its own, beside any the home already had.
    const std::string bundle = home + "/Bridge.app";
    std::filesystem::create_directories(bundle);
    // A failed ASSERT returns from this helper only; the calling SetUp goes on.
    ASSERT_TRUE(port::PropertyList::writeFile(bundle + "/Info.plist", port::Value(info), port::PlistFormat::Xml));
    ASSERT_TRUE(port::AppPaths::init(home, bundle));
}

port::Data keyedArchiveOf(const port::Dictionary& texts) {
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t dict = plist_new_dict();
    plist_array_append_item(objects, dict);
    plist_t keys = plist_new_array();
    plist_t values = plist_new_array();
    // next is the $objects index of the next item, 0 and 1 being taken by $null and the
    // dictionary. Two entries give keys 2 and 4, values 3 and 5, and class 6. Each append must
    // keep its own next++.
    uint64_t next = 2;
    for (const auto& [k, v] : texts) {
        plist_array_append_item(objects, plist_new_string(k.c_str()));
        plist_array_append_item(keys, plist_new_uid(next++));
        plist_array_append_item(objects, plist_new_string(v.asString().c_str()));
        plist_array_append_item(values, plist_new_uid(next++));
    }
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string("NSDictionary"));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("NSDictionary"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(cls, "$classes", classes);
    plist_array_append_item(objects, cls);
    // dict is already in the array but can still be filled: libplist containers take over the
    // nodes themselves, so one plist_free(root) releases the whole tree.
    plist_dict_set_item(dict, "NS.keys", keys);
    plist_dict_set_item(dict, "NS.objects", values);
    plist_dict_set_item(dict, "$class", plist_new_uid(next));
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$objects", objects);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    port::Data out(bin, bin + length);
    free(bin);
    plist_free(root);
    return out;
}

port::Data opensslDesEncrypt(const port::Data& clear, const std::string& keyText, const std::string& workDir) {
    std::string hex;
    static const char* digits = "0123456789abcdef";
    // -K wants hex, so exactly 8 bytes become 16 digits: 'o' (0x6f) gives "6f". A shorter text is
    // filled up with zero bytes.
    for (size_t i = 0; i < 8; ++i) {
        const unsigned char c = i < keyText.size() ? static_cast<unsigned char>(keyText[i]) : 0;
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    const std::string in = workDir + "/clear.bin", out = workDir + "/enciphered.bin";
    writeBytes(in, clear);
    int status = -1;
    // OpenSSL 3 keeps DES in the legacy provider, and naming one provider stops the default one
    // from loading by itself, so both are named.
    const std::string output = runTool("openssl enc -des-ecb -provider legacy -provider default -K " + hex +
                                           " -nosalt -in " + shellQuote(in) + " -out " + shellQuote(out) + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << output;
    return readBytes(out);
}

void routeStatistics(HttpServer& server, const std::string& lockAnswer, int lockStatus) {
    server.route("POST", "*", HttpReply{.body = "ok"});
    server.route("GET", "/device/query", HttpReply{.status = lockStatus, .body = lockAnswer});
}

// Takes the posts recorded so far, in the server's order, without waiting; callers wait for the
// requests first.
std::vector<port::Value> postsTo(const HttpServer& server, const std::string& path) {
    std::vector<port::Value> out;
    for (const RecordedRequest& r : server.requests())
        if (r.method == "POST" && r.path == path) out.push_back(app::parseGameMessage(r.body));
    return out;
}

}  // namespace velto::test
