/*
 * Builds the POSIX loopback peers: a socket bound but never listening, and a listener with backlog
 * 0 fed with non-blocking connects until one of them is left pending. Both bind to port 0 so the
 * kernel picks a free port, which is then read back with getsockname.
 */
#include "support/loopback_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace quorvel::test {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Returns the port the kernel assigned to a socket bound to port 0.
std::uint16_t BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace

TRefusedPort::TRefusedPort() : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = Loopback(0);
    if (!FSocket.IsValid() || ::bind(FSocket.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    FPort = BoundPort(FSocket.Get());
}

TUnansweredListener::TUnansweredListener() : FListener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int listener = FListener.Get();
    sockaddr_in a = Loopback(0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0)
        throw std::runtime_error("cannot listen on loopback");
    FPort = BoundPort(listener);
    // The same address, now aimed at the chosen port, becomes the target for the fillers.
    a = Loopback(FPort);
    // Fill the queue until a connect stays unanswered; the last filler, left
    // pending, is the proof that the next one blocks too.
    for (int i = 0; i < 16 && !FBlocks; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Each filler is kept in FFillers, so it stays connected or pending for as long as the
        // object lives.
        FFillers.emplace_back(fd);
        // A connect that succeeds at once, or fails with anything but EINPROGRESS, has already
        // been settled, so the loop tries another filler.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno != EINPROGRESS) continue;
        pollfd p{fd, POLLOUT, 0};
        // poll returns 0 when the socket did not become writable within 300 ms, meaning the
        // handshake is still unanswered; that sets FBlocks and ends the loop. After 16 fillers
        // without it, FBlocks stays false.
        FBlocks = ::poll(&p, 1, 300) == 0;
    }
}

}  // namespace quorvel::test
