/*
 * Implements two socket test helpers: ReadToEnd collects everything a descriptor delivers until
 * the peer closes, the connection fails or a time limit passes; IsCloseOnExec reads a descriptor's
 * FD_CLOEXEC flag.
 */
#include "net_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorvel::test {

TStreamEnd ReadToEnd(int fd, std::string& received, Ms limit) {
    const auto until = SteadyClock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<Ms>(until - SteadyClock::now()).count();
        if (left <= 0) return TStreamEnd::StillOpen;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return TStreamEnd::StillOpen;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return TStreamEnd::Orderly;
        // An interrupted recv restarts with the time that was left before this poll.
        if (n < 0) return errno == EINTR ? ReadToEnd(fd, received, Ms(left)) : TStreamEnd::Reset;
        received.append(buf, static_cast<std::size_t>(n));
    }
}

bool IsCloseOnExec(TIdStackSocketHandle s) {
    const int flags = ::fcntl(static_cast<int>(s), F_GETFD);
    // A failing fcntl, as on a closed descriptor, counts as not close-on-exec.
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

}  // namespace quorvel::test
