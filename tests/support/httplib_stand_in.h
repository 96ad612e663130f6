#pragma once
// What the stand-in servers on cpp-httplib share: which request headers httplib adds itself, and
// the handler that answers uncompressed.
#include <httplib.h>

#include <string>
#include <utility>

namespace velto::test {

// httplib hands the peer's and our own address over as request headers; they were not sent.
inline bool isAddedByHttplib(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A route handler calling handle(request, response), whose reply goes out uncompressed whatever
// the client accepts, as a server may answer: httplib would brotli every reply at the highest
// quality, which cost the suite minutes of CPU. handle sees the request as it came; httplib reads
// the header again only to write the reply.
template <class Handle>
httplib::Server::Handler uncompressedHandler(Handle handle) {
    return [handle = std::move(handle)](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    };
}

}  // namespace velto::test
