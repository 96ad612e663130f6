#pragma once
// The secure store, standing in for the phone's keychain: secret bytes or text by (service,
// account), kept in one binary property list that only the owner can read (file 0600, folder
// 0700). Called by the channel SDK and the app shell for tokens and passwords; writes through
// the atomic file writer. Secrets never reach a log line.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/value.h"

namespace velto::port {

// Each change is on disk before it returns; a failed write leaves both the file and this
// instance as they were. The file is created 0600 (the temporary is opened with that mode, so
// there is no moment when it is readable by others) and a looser file or folder found on load
// is tightened. An unparsable file is moved to "<file>.corrupt" and the store starts empty; a
// file that cannot be read is left alone and changes are refused. One instance owns a file.
class SecureStore {
public:
    static constexpr uint64_t kMaxFileSize = 16ull << 20;

    // Library/SecureStore/secrets.plist of the current AppPaths home; in memory only before
    // AppPaths is initialised. The reference stays valid for the life of the process.
    static SecureStore& standard();

    // Parses the bytes of a store file into service -> { account -> data }: false unless they
    // are a property list whose root is a dictionary; entries of another shape are dropped and
    // counted. What the constructor does with a file's bytes.
    static bool decode(const Data& bytes, Dictionary& services, size_t* dropped = nullptr);

    explicit SecureStore(std::string filePath);
    SecureStore(const SecureStore&) = delete;
    SecureStore& operator=(const SecureStore&) = delete;

    const std::string& filePath() const { return path_; }

    // Service and account are UTF-8 without NUL characters; anything else is refused.
    bool set(std::string_view service, std::string_view account, const Data& secret);
    bool setString(std::string_view service, std::string_view account, std::string_view text);
    std::optional<Data> get(std::string_view service, std::string_view account) const;
    std::optional<std::string> getString(std::string_view service, std::string_view account) const;
    // True when the entry is gone afterwards (also when it never existed).
    bool remove(std::string_view service, std::string_view account);
    std::vector<std::string> accounts(std::string_view service) const;

private:
    bool saveLocked(const Dictionary& next);

    std::string path_;
    mutable std::mutex mutex_;
    Dictionary services_;  // service -> { account -> data }
    bool readOnly_ = false;
};

}  // namespace velto::port
