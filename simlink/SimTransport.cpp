/*
 * Provides two SimTransport implementations, a TCP socket and an in-process peer. ConnectTcp
 * resolves the endpoint, first as a literal address and then as a host name. It tries each address
 * with a non-blocking connect, all under one deadline, and wraps the first socket that connects.
 * TcpTransport never blocks except inside PollUntil, so every wait is bounded by a deadline. After
 * Close sets the descriptor to -1, every later call fails. InProcessTransport forwards to the
 * peer's Deliver, Fetch and Disconnect.
 */
#include "simlink/SimTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped to 0 because poll treats a negative timeout as waiting forever; a passed deadline must
// mean return at once.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for one poll event until the deadline, riding over signals.
bool PollUntil(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out again on each pass, so retrying after EINTR never stretches
        // the overall wait.
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

class TcpTransport final : public SimTransport {
public:
    TcpTransport(int fd, int sendTimeoutMs) : fd_(fd), sendTimeoutMs_(sendTimeoutMs) {}
    ~TcpTransport() override { Close(); }

    bool Send(const uint8_t* data, size_t size) override
    {
        if (fd_ < 0) return false;
        // One deadline covers the whole buffer, not each chunk, so many partial sends cannot add
        // up to more than sendTimeoutMs_.
        const auto deadline = Clock::now() + std::chrono::milliseconds(sendTimeoutMs_);
        size_t done = 0;
        while (done < size) {
            // MSG_NOSIGNAL turns a closed peer into -1 instead of SIGPIPE; MSG_DONTWAIT keeps
            // every wait inside PollUntil.
            const ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A peer that stops reading must not freeze the caller.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && PollUntil(fd_, POLLOUT, deadline)) continue;
            // A zero send, any other error or a timed-out poll all end here. Bytes already sent
            // stay on the stream.
            return false;
        }
        return true;
    }

    bool Receive(std::vector<uint8_t>& out) override
    {
        if (fd_ < 0) return false;
        uint8_t buf[16384];
        // Bounded per call, so a flooding peer cannot keep the caller here.
        for (size_t total = 0; total < (1u << 20);) {
            // Bytes are appended and out is never cleared, so anything the caller has not consumed
            // survives across calls.
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                out.insert(out.end(), buf, buf + n);
                total += static_cast<size_t>(n);
                continue;
            }
            // The peer closed its side: the result is false even if this call already appended
            // bytes.
            if (n == 0) return false;
            if (errno == EINTR) continue;
            // An empty queue counts as success; any other error is failure.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // At the 1 MiB cap more data may still be queued; the next call goes on reading it.
        return true;
    }

    bool WaitReadable(int ms) override
    {
        if (fd_ < 0) return false;
        return PollUntil(fd_, POLLIN, Clock::now() + std::chrono::milliseconds(ms));
    }

    void Close() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    int sendTimeoutMs_;
};

class InProcessTransport final : public SimTransport {
public:
    explicit InProcessTransport(std::shared_ptr<SimInProcessPeer> peer) : peer_(std::move(peer)) {}
    ~InProcessTransport() override { Close(); }

    bool Send(const uint8_t* data, size_t size) override { return peer_ && peer_->Deliver(data, size); }
    bool Receive(std::vector<uint8_t>& out) override { return peer_ && peer_->Fetch(out); }
    // Never ready by waiting; in-process data is seen only through Receive.
    bool WaitReadable(int) override { return false; }

    void Close() override
    {
        if (peer_) {
            peer_->Disconnect();
            // Dropping the peer makes later Send and Receive return false and keeps Disconnect
            // from running twice.
            peer_.reset();
        }
    }

private:
    std::shared_ptr<SimInProcessPeer> peer_;
};

}  // namespace

std::unique_ptr<SimTransport> ConnectTcp(const SimEndpoint& endpoint, int timeoutMs, int sendTimeoutMs,
                                         std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<SimTransport> {
        if (error) *error = why;
        return nullptr;
    };
    if (endpoint.port == 0) return fail("no port");

    addrinfo hints{};
    hints.ai_family = endpoint.ipv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string port = std::to_string(endpoint.port);
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(endpoint.address.c_str(), port.c_str(), &hints, &res);
    // With AI_NUMERICHOST, EAI_NONAME means the text is not a literal address. The family is still
    // limited by endpoint.ipv6.
    if (rc == EAI_NONAME) {
        // Not a literal address: a host name, as the configuration file allows.
        hints.ai_flags = AI_NUMERICSERV;
        rc = ::getaddrinfo(endpoint.address.c_str(), port.c_str(), &hints, &res);
    }
    if (rc != 0 || !res) return fail(std::string("address: ") + ::gai_strerror(rc));

    // Shared by all addresses: time spent on one leaves less for the next.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string why = "no address";
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        // A non-blocking connect reports EINPROGRESS; writability then SO_ERROR give its real
        // outcome.
        if (ok < 0 && errno == EINPROGRESS) {
            if (PollUntil(fd, POLLOUT, deadline)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                ok = err == 0 ? 0 : -1;
                // errno carries the connect's own error, so the failure text names it.
                errno = err;
            } else {
                errno = ETIMEDOUT;
            }
        }
        if (ok == 0) {
            ::freeaddrinfo(res);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The transport now owns fd and closes it in Close or its destructor.
            return std::make_unique<TcpTransport>(fd, sendTimeoutMs);
        }
        why = std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(res);
    return fail(why);
}

std::unique_ptr<SimTransport> ConnectInProcess(std::shared_ptr<SimInProcessPeer> peer)
{
    // The peer must accept Connect before it is wrapped; the wrapper's Close later calls
    // Disconnect.
    if (!peer || !peer->Connect()) return nullptr;
    return std::make_unique<InProcessTransport>(std::move(peer));
}
