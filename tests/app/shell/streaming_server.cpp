/*
 * Serves HTTP on the loopback address, leaving each response to a handler that writes it by hand
 * through a Stream. One thread accepts connections, and each connection gets its own thread, which
 * reads one request head, runs the handler and closes. The mutex guards the request log, the open
 * descriptors and the thread list, while the stop flag and the byte count are atomic. stop()
 * raises the flag, shuts the sockets down to wake blocked calls, then joins the threads. The
 * functions at the end are endless or very large bodies that give up when a write fails.
 */
#include "tests/app/shell/streaming_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace velto::test {

// send may take only part of the bytes, so the rest is retried until none are left. MSG_NOSIGNAL
// turns a client that hung up into a false return instead of a SIGPIPE that would end the test
// process.
bool StreamingServer::Stream::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (server_.stopping_.load()) return false;
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Counts what the system took for sending, heads included, which can be more than the
        // client has read.
        server_.written_.fetch_add(n);
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool StreamingServer::Stream::head(int status, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") + "\r\n";
    for (const auto& [name, value] : fields) text += name + ": " + value + "\r\n";
    // One connection carries one request, so a body sent without a Content-Length ends where
    // serve() shuts the socket down.
    text += "Connection: close\r\n\r\n";
    return write(text);
}

bool StreamingServer::Stream::stopping() const { return server_.stopping_.load(); }

StreamingServer::StreamingServer(Handler handler) : handler_(std::move(handler)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is left at 0, so the system picks a free one, and getsockname reads it back into
    // addr. Listening starts before the constructor returns, so a client can connect at once.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept(); });
}

StreamingServer::~StreamingServer() { stop(); }

std::string StreamingServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> StreamingServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void StreamingServer::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop(). A
    // handler must not call it, since its own thread would be among those joined.
    if (stopping_.exchange(true)) return;
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    // Joined without the lock, because serve() takes it to finish and would otherwise wait
    // forever. The acceptor has ended by now, so no thread can be added after the swap.
    for (auto& t : threads) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void StreamingServer::accept() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms limit makes the loop look at the stop flag again even when no client comes.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        // The descriptor is listed before its thread starts, and the lock is still held, so
        // serve() cannot try to remove it before it is there.
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void StreamingServer::serve(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, size_t(n));
    }
    Request request;
    // "GET /a?x=1 HTTP/1.1" gives the method "GET" and the path "/a". A head without two spaces is
    // neither logged nor handed to the handler; its connection is just closed.
    const size_t sp1 = head.find(' '), sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
    if (sp2 != std::string::npos) {
        request.method = head.substr(0, sp1);
        request.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        if (const size_t q = request.path.find('?'); q != std::string::npos) request.path.resize(q);
        {
            // Logged before the handler runs, so a test sees the request while its response is
            // still streaming. The lock ends with this block, as a long handler would otherwise
            // hold up requests() and stop().
            std::lock_guard lock(mutex_);
            requests_.push_back(request.method + " " + request.path);
        }
        Stream stream(*this, fd);
        handler_(request, stream);
    }
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(mutex_);
    // Closed under the lock, so that stop() never shuts down a number the system gave again.
    std::erase(connections_, fd);
    ::close(fd);
}

void writeZeros(StreamingServer::Stream& stream, uint64_t cap) {
    const std::string zeros(64 << 10, '\0');
    for (uint64_t sent = 0; sent < cap;) {
        const size_t n = size_t(std::min<uint64_t>(zeros.size(), cap - sent));
        if (!stream.write(std::string_view(zeros.data(), n))) return;
        sent += n;
    }
}

void writeGzipZeros(StreamingServer::Stream& stream, uint64_t inflated) {
    z_stream z{};
    // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return;
    std::string zeros(1 << 20, '\0');
    std::string out(1 << 16, '\0');
    bool open = true;
    for (uint64_t fed = 0; open;) {
        const uint64_t piece = std::min<uint64_t>(zeros.size(), inflated - fed);
        fed += piece;
        // Z_FINISH goes with the last piece: 2.5 MiB is fed as 1 MiB, 1 MiB and 512 KiB, the third
        // finishing the stream.
        const int flush = fed == inflated ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(piece);
        int rc;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            rc = deflate(&z, flush);
            const size_t have = out.size() - z.avail_out;
            if (have && !stream.write(std::string_view(out.data(), have))) open = false;
        } while (open && z.avail_out == 0);
        if (flush == Z_FINISH || rc == Z_STREAM_END) break;
    }
    deflateEnd(&z);
}

void trickle(StreamingServer::Stream& stream, std::chrono::milliseconds pause) {
    while (stream.write(std::string_view("x", 1))) {
        // The pause is slept a millisecond at a time so that stop() need not wait out a long one.
        for (auto waited = std::chrono::milliseconds(0); waited < pause && !stream.stopping();
             waited += std::chrono::milliseconds(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace velto::test
