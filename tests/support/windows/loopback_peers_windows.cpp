/*
 * Builds the same two loopback peers with Winsock: a bound socket that never listens, and a
 * listener with backlog 0 fed non-blocking connects until one stays pending. Each socket is made
 * through BoundSocket, which first makes sure Winsock is started.
 */
#include "support/loopback_peers.h"

#include <stdexcept>
#include <string>

namespace quorvel::test {

namespace {

struct TWinsockUser {
    TWinsockUser() {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~TWinsockUser() { ::WSACleanup(); }
};

// The function-local static is built on the first call, so WSAStartup runs once before any socket,
// and WSACleanup runs at process exit.
void EnsureWinsock() { static TWinsockUser user; }

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

std::uint16_t BoundPort(SOCKET s) {
    sockaddr_in a{};
    int len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Throws with the WSA error code when creating the socket or binding it to an ephemeral loopback
// port fails.
SOCKET BoundSocket() {
    EnsureWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(0);
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind: " + std::to_string(::WSAGetLastError()));
    return s;
}

// True when a non-blocking connect is still pending after `ms`.
bool StaysPending(SOCKET s, long ms) {
    fd_set write, failed;
    FD_ZERO(&write);
    FD_ZERO(&failed);
    FD_SET(s, &write);
    FD_SET(s, &failed);
    // ms splits into whole seconds and microseconds, so 300 gives {0, 300000}; Winsock ignores
    // select's first argument.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // A return of 0 means the socket was neither writable (connected) nor in the failed set before
    // the limit.
    return ::select(0, nullptr, &write, &failed, &limit) == 0;
}

}  // namespace

// FPort's initializer reads FSocket, which works because FSocket is declared first in the class.
TRefusedPort::TRefusedPort() : FSocket(BoundSocket()), FPort(BoundPort(FSocket.Get())) {}

TUnansweredListener::TUnansweredListener() : FListener(BoundSocket()), FPort(BoundPort(FListener.Get())) {
    ::listen(FListener.Get(), 0);
    const sockaddr_in a = Loopback(FPort);
    for (int i = 0; i < 16 && !FBlocks; ++i) {
        const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // If a socket cannot be created, filling stops and FBlocks stays false.
        if (s == INVALID_SOCKET) break;
        u_long nonBlocking = 1;
        ::ioctlsocket(s, FIONBIO, &nonBlocking);
        FFillers.emplace_back(s);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) continue;
        // An immediate success, or any error other than WSAEWOULDBLOCK, means the connect was
        // settled, so another filler is tried.
        if (::WSAGetLastError() != WSAEWOULDBLOCK) continue;
        FBlocks = StaysPending(s, 300);
    }
}

}  // namespace quorvel::test
