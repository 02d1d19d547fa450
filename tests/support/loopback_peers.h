// Raw loopback peers for the transport's tests on either platform: a refused
// port and a listener that never answers a new connect.
#pragma once

#include <cstdint>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>

#include "base/scoped_generic.h"
#else
#include "base/posix/unique_fd.h"
#endif

namespace quorvel::test {

#ifdef _WIN32
struct TSocketTraits {
    static SOCKET InvalidValue() { return INVALID_SOCKET; }
    static void Free(SOCKET s) { ::closesocket(s); }
};
using TPeerSocket = TScopedGeneric<SOCKET, TSocketTraits>;
#else
using TPeerSocket = TUniqueFd;
#endif

// A loopback port where nothing listens: bound, never listening, held so
// that no one else takes the port meanwhile.
class TRefusedPort {
public:
    TRefusedPort();
    std::uint16_t Port() const { return FPort; }

private:
    TPeerSocket FSocket;
    std::uint16_t FPort = 0;
};

// A loopback listener with backlog 0 whose accept queue is full, so that a
// new connect gets no answer to its SYN. Blocks() tells whether this
// platform really leaves it pending.
class TUnansweredListener {
public:
    TUnansweredListener();
    std::uint16_t Port() const { return FPort; }
    bool Blocks() const { return FBlocks; }

private:
    TPeerSocket FListener;
    std::vector<TPeerSocket> FFillers;
    std::uint16_t FPort = 0;
    bool FBlocks = false;
};

}  // namespace quorvel::test
