/*
 * Turns the bytes of a configuration file into a dictionary by trying two forms in turn.
 * readChannelConfig first reads the bytes as a plain property list; failing that, desDecrypt
 * deciphers them and unarchiveDictionary reads the result as a keyed archive. An Unarchiver
 * follows the archive's index references from the root and rebuilds the nested values, giving up
 * on the whole archive at the first reference it cannot resolve. The fetched cipher is the one
 * piece of state kept between calls.
 */
#include "app/bridge/channel_config.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "port/device/plist.h"

namespace velto::app {

namespace {

// DES lives in OpenSSL 3's legacy provider; loading it replaces the implicit default one, so
// both are loaded, once for the process.
EVP_CIPHER* desCipher() {
    // A function-local static is initialised once even when threads race here. A failed fetch
    // stays null for the life of the process, so desDecrypt checks the pointer on each call.
    static EVP_CIPHER* cipher = [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    }();
    return cipher;
}

// Bounds the recursion from ref to object to container and back: the root is depth 0, and depth 65
// fails.
constexpr int kMaxArchiveDepth = 64;

struct Unarchiver {
    // Borrowed, not copied: the archive read in unarchiveDictionary has to outlive the Unarchiver.
    const port::Array& objects;
    // One flag per entry of objects, set while that entry is being expanded; meeting a set flag
    // again means a cycle.
    std::vector<bool> active;

    // A reference to an object: the archiver writes UIDs, which read as integers.
    std::optional<port::Value> ref(const port::Value& v, int depth) {
        if (!v.isInt()) return std::nullopt;
        const int64_t i = v.asInt();
        // This range check is what lets object index both objects and active without checking.
        if (i < 0 || size_t(i) >= objects.size()) return std::nullopt;
        return object(size_t(i), depth);
    }

    std::optional<port::Value> object(size_t index, int depth) {
        if (depth > kMaxArchiveDepth || active[index]) return std::nullopt;
        const port::Value& o = objects[index];
        if (o.isString() && o.asString() == "$null") return port::Value();
        if (!o.isDictionary()) return o;  // strings, numbers, booleans, data, dates stand as they are
        active[index] = true;
        std::optional<port::Value> out = container(o, depth);
        // Cleared once the container is built, so siblings may share an object; just an object
        // nested in itself is refused.
        active[index] = false;
        return out;
    }

    std::optional<port::Value> container(const port::Value& o, int depth) {
        const port::Value* keys = o.find("NS.keys");
        const port::Value* values = o.find("NS.objects");
        // Keys and values pair up by position: with NS.keys [2, 3] and NS.objects [4, 5], entry 2
        // names the value in entry 4 and entry 3 the one in entry 5.
        if (keys && values) {
            if (!keys->isArray() || !values->isArray() || keys->asArray().size() != values->asArray().size())
                return std::nullopt;
            port::Dictionary dict;
            for (size_t i = 0; i < keys->asArray().size(); ++i) {
                std::optional<port::Value> key = ref(keys->asArray()[i], depth + 1);
                std::optional<port::Value> value = ref(values->asArray()[i], depth + 1);
                if (!key || !value || !key->isString()) return std::nullopt;
                // A null value drops its key here, while the array branch below keeps nulls so
                // that later elements hold their positions.
                if (value->isNull()) continue;
                dict[key->asString()] = std::move(*value);
            }
            return port::Value(std::move(dict));
        }
        if (values) {
            if (!values->isArray()) return std::nullopt;
            port::Array array;
            for (const port::Value& r : values->asArray()) {
                std::optional<port::Value> value = ref(r, depth + 1);
                if (!value) return std::nullopt;
                array.push_back(std::move(*value));
            }
            return port::Value(std::move(array));
        }
        if (const port::Value* s = o.find("NS.string")) return s->isString() ? std::optional(*s) : std::nullopt;
        if (const port::Value* d = o.find("NS.bytes")) return d->isData() ? std::optional(*d) : std::nullopt;
        if (const port::Value* d = o.find("NS.data")) return d->isData() ? std::optional(*d) : std::nullopt;
        return std::nullopt;
    }
};

}  // namespace

std::optional<port::Data> desDecrypt(const port::Data& data, std::string_view keyText) {
    if (data.empty() || data.size() % 8 != 0) return std::nullopt;
    EVP_CIPHER* cipher = desCipher();
    if (!cipher) return std::nullopt;
    unsigned char key[8] = {};
    std::memcpy(key, keyText.data(), std::min<size_t>(8, keyText.size()));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), cipher, key, nullptr, nullptr) != 1) return std::nullopt;
    // Decryption may need one block of room beyond the input. For 16 bytes enciphering 11, the
    // update writes 8 and holds back the last block, the final call strips the padding and writes
    // 3, and the resize leaves 11.
    port::Data out(data.size() + 8);
    int n = 0, tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &n, data.data(), int(data.size())) != 1) return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return std::nullopt;
    out.resize(size_t(n + tail));
    return out;
}

std::optional<port::Dictionary> unarchiveDictionary(const port::Data& bytes) {
    port::PlistRead read = port::PropertyList::read(bytes);
    if (!read.ok() || !read.value.isDictionary()) return std::nullopt;
    const port::Value& archive = read.value;
    if (archive["$archiver"].asString() != "NSKeyedArchiver") return std::nullopt;
    const port::Value& objects = archive["$objects"];
    const port::Value& top = archive["$top"];
    if (!objects.isArray() || !top.isDictionary()) return std::nullopt;
    Unarchiver u{objects.asArray(), std::vector<bool>(objects.asArray().size(), false)};
    std::optional<port::Value> root = u.ref(top["root"], 0);
    if (!root || !root->isDictionary()) return std::nullopt;
    return root->asDictionary();
}

port::Dictionary readChannelConfig(const port::Data& bytes, std::string_view keyText) {
    port::PlistRead plain = port::PropertyList::read(bytes);
    // An empty dictionary does not count as a plain configuration and falls through to
    // deciphering.
    if (plain.ok() && plain.value.isDictionary() && !plain.value.asDictionary().empty())
        return plain.value.asDictionary();
    std::optional<port::Data> clear = desDecrypt(bytes, keyText);
    if (!clear) return {};
    std::optional<port::Dictionary> dict = unarchiveDictionary(*clear);
    return dict ? *dict : port::Dictionary{};
}

}  // namespace velto::app
