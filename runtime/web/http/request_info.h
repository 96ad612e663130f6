#pragma once
// RequestInfo: the request record that the script bindings, the entry-page loader and the fs
// transfers fill and hand to the network manager, which owns it from then on (it lives in the
// HttpTask and is freed with it). Plain data; calls nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/files/byte_buffer.h"

namespace velto {

struct RequestInfo {
    // The method and the body's destination follow from the type.
    enum Type : int32_t {
        kGetCached = 0,  // GET through the resource cache; body to a file
        kDownload = 1,   // GET to a file (the save path, or the cache file)
        kGet = 2,        // GET into memory
        kHead = 3,
        kPost = 4,       // body sent
        kUpload = 5,     // the file at savePath sent as the form field fieldName
        kPut = 6,        // body sent
        kOther = 7,      // the method named by `method`; body sent when not empty
    };

    // Replaced by the resolved URL and, after a 301 to 303, by the "Location" target.
    std::string url;
    int32_t type = kGetCached;
    // "name: value" lines, sent in order (a later line with the same name wins).
    std::vector<std::string> headers;
    ByteBuffer body;
    // The listener receives the body as bytes rather than text.
    bool rawData = false;
    // Idle time-out in milliseconds; 0 takes the network manager's default.
    uint64_t timeout = 0;
    // The file a download is written to, or the file an upload sends.
    std::string savePath;
    // The form field of an upload.
    std::string fieldName;
    // The method of type 7 ("DELETE", "OPTIONS", ...); upper-cased by the binding.
    std::string method;
    // A cached GET whose body its caller reads from the file where it lies (sound, video, an
    // archive), never whole into memory: it takes the download bound, not the in-memory one.
    bool readInPlace = false;
    // The bound on the response body in bytes; 0 takes the network manager's bound for the
    // request's type and readInPlace.
    int64_t bodyBound = 0;
    // Whatever the submitter wants to keep with the request; freed with it.
    std::shared_ptr<void> extra;

    bool isFileBound() const { return type == kGetCached || type == kDownload; }
};

}  // namespace velto
