#pragma once
// A content server on 127.0.0.1 whose answers a test writes as they go, for what a scripted reply
// cannot be: a body that never ends, one that trickles a byte at a time, one compressed on the fly
// that inflates to gigabytes. It reads a request's head, hands it to the test's handler on the
// connection's own thread and closes the connection when the handler returns (so a body without a
// length ends there). stop() (and the destructor) ends every answer in progress.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velto::test {

class StreamingServer {
public:
    struct Request {
        std::string method;
        std::string path;  // without the query
    };
    // One answer in progress.
    class Stream {
    public:
        // False once the peer has gone or the server stops; nothing more need be written then.
        bool write(std::string_view bytes);
        // The status line, the fields and the blank line; "Connection: close" is added.
        bool head(int status, const std::vector<std::pair<std::string, std::string>>& fields = {});
        bool stopping() const;

    private:
        friend class StreamingServer;
        Stream(StreamingServer& server, int fd) : server_(server), fd_(fd) {}
        StreamingServer& server_;
        int fd_;
    };
    using Handler = std::function<void(const Request& request, Stream& stream)>;

    explicit StreamingServer(Handler handler);
    ~StreamingServer();
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;

    bool ok() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    std::string url(std::string_view path = "/") const;
    // Body and head bytes written to peers so far (a test paces its virtual clock by them).
    int64_t bytesWritten() const { return written_.load(); }
    // Requests whose head arrived, as "METHOD /path".
    std::vector<std::string> requests() const;
    void stop();

private:
    void accept();
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> written_{0};
    mutable std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::vector<std::string> requests_;
    std::thread acceptor_;
};

// Answers for the server's handlers.
// Zeros until the peer goes (at most `cap` bytes), as fast as the peer takes them.
void writeZeros(StreamingServer::Stream& stream, uint64_t cap = UINT64_MAX);
// `inflated` zero bytes as one gzip stream, compressed as it is sent: a few kilobytes on the wire
// for gigabytes inflated. Until the peer goes.
void writeGzipZeros(StreamingServer::Stream& stream, uint64_t inflated);
// One byte every `pause` of real time until the peer goes or the server stops.
void trickle(StreamingServer::Stream& stream, std::chrono::milliseconds pause);

}  // namespace velto::test
