// The socket stack's calls over POSIX sockets: translation only. errno is
// reported as the Windows Sockets number, options are translated from the
// Windows numbering.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "base/posix/unique_fd.h"
#include "http/sockaddr_record.h"
#include "http/stack.h"

namespace quorvel {

namespace {

// Maps an errno value to the Windows Sockets number for the same condition, so callers test one
// set of numbers on both platforms. 0 stays 0, and a value with no case passes through unchanged.
// Example: ECONNREFUSED gives 10061 and EAGAIN gives 10035.
int ErrnoToSocketError(int e) {
    switch (e) {
        case 0: return 0;
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EPERM:
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case ENFILE:
        case EMFILE: return 10024;
#if EWOULDBLOCK != EAGAIN
        // This label is compiled only where EWOULDBLOCK and EAGAIN are different numbers, because
        // two labels with the same value would not compile. Either way both give 10035.
        case EWOULDBLOCK:
#endif
        case EAGAIN: return 10035;
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
#if EOPNOTSUPP != ENOTSUP
        // The same guard as above, for ENOTSUP and EOPNOTSUPP, which some systems define as one
        // number.
        case ENOTSUP:
#endif
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        // A send after the peer's reset; Windows reports the reset itself.
        case EPIPE:
        case ECONNRESET: return 10054;
        case ENOBUFS: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return 10057;
        case ESHUTDOWN: return 10058;
        case ETOOMANYREFS: return 10059;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        case ENOTEMPTY: return 10066;
        case ENOMEM: return 8;
        default: return e;
    }
}

// Any version other than IPv4 selects AF_INET6.
int Family(TIdIPVersion v) { return v == TIdIPVersion::Id_IPv4 ? AF_INET : AF_INET6; }

socklen_t ToSockaddr(const TIdSockAddr& a, sockaddr_storage& out) {
    return static_cast<socklen_t>(sockaddr_record::ToSockaddr(a, out));
}

// Sets errno on failure, so LastError reports 10047 for an address whose family the record cannot
// hold.
bool FromSockaddr(const sockaddr* sa, TIdSockAddr& out) {
    if (sockaddr_record::FromSockaddr(sa, out)) return true;
    errno = EAFNOSUPPORT;
    return false;
}

// Rewrites level and option in place from the Windows numbering to this system's. Only
// SO_REUSEADDR and TCP_NODELAY are known; any other pair returns false and leaves both as they
// were.
bool TranslateOption(int& level, int& option) {
    if (level == Id_SOL_SOCKET && option == Id_SO_REUSEADDR) {
        level = SOL_SOCKET;
        option = SO_REUSEADDR;
        return true;
    }
    if (level == Id_IPPROTO_TCP && option == Id_TCP_NODELAY) {
        level = IPPROTO_TCP;
        option = TCP_NODELAY;
        return true;
    }
    return false;
}

// Restores errno on the way out, so clean-up calls keep the failure's number.
class TErrnoKeeper {
public:
    // Captures errno when it is constructed, so it must be declared after the call whose errno is
    // to be kept.
    TErrnoKeeper() : FSaved(errno) {}
    ~TErrnoKeeper() { errno = FSaved; }
    TErrnoKeeper(const TErrnoKeeper&) = delete;
    TErrnoKeeper& operator=(const TErrnoKeeper&) = delete;

private:
    int FSaved;
};

// Wakes a waiting connect by making an eventfd readable; the descriptor is owned by the object and
// closed with it.
class TEventFdWaker : public TIdConnectWaker {
public:
    explicit TEventFdWaker(int fd) : FFd(fd) {}
    void Wake() override {
        const std::uint64_t one = 1;
        ssize_t r;
        do {
            // An eventfd write must be exactly 8 bytes, and each write adds 1 to the counter.
            // Nothing in this file reads the counter back, so once woken the descriptor stays
            // readable and every later wait on it ends at once. Only EINTR is retried.
            r = ::write(FFd.Get(), &one, sizeof one);
        } while (r < 0 && errno == EINTR);
    }
    int Fd() const { return FFd.Get(); }

private:
    TUniqueFd FFd;
};

class TPosixSocketPlatform : public TIdSocketPlatform {
public:
    // The system socket calls need no start-up, so this does nothing.
    void StartLibrary() override {}

    // Reads errno at the time of the call, so it must come before anything else that can change
    // errno.
    int LastError() override { return ErrnoToSocketError(errno); }

    std::string LastSystemErrorText() override { return std::strerror(errno); }

    // Only stream sockets are made; any other type fails with ESOCKTNOSUPPORT, which is reported
    // as 10044. SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    TIdStackSocketHandle Socket(TIdIPVersion family, int type, int protocol) override {
        if (type != Id_SOCK_STREAM) {
            errno = ESOCKTNOSUPPORT;
            return Id_INVALID_SOCKET;
        }
        const int fd = ::socket(Family(family), SOCK_STREAM | SOCK_CLOEXEC, protocol);
        return fd < 0 ? Id_INVALID_SOCKET : fd;
    }

    int Bind(TIdStackSocketHandle s, const TIdSockAddr& local) override {
        sockaddr_storage ss;
        const socklen_t len = ToSockaddr(local, ss);
        // Returns 0 or -1 and leaves bind's errno for LastError.
        return ::bind(Fd(s), reinterpret_cast<sockaddr*>(&ss), len) == 0 ? 0 : -1;
    }

    // Non-blocking connect, waited for with poll: a signal interrupts
    // nothing, and a waker can end the wait, which closing cannot on Linux.
    int Connect(TIdStackSocketHandle s, const TIdSockAddr& peer, TIdConnectWaker* waker) override {
        const int fd = Fd(s);
        const int flags = ::fcntl(fd, F_GETFL);
        // If the flags cannot be read or set, the socket is left as it was and fcntl's errno is
        // reported.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
        // A waker of any other type, or no waker, yields a null pointer, and the wait then watches
        // only the socket.
        const int r = ConnectNonBlocking(fd, peer, dynamic_cast<TEventFdWaker*>(waker));
        // Declared after the connect so that the connect's errno survives the fcntl below, whose
        // own result is ignored. The keeper's destructor runs after that fcntl, at the return.
        TErrnoKeeper keep;
        ::fcntl(fd, F_SETFL, flags);
        return r;
    }

    // The eventfd is non-blocking so that Wake never blocks. On failure the result is null and
    // errno comes from eventfd.
    std::unique_ptr<TIdConnectWaker> NewConnectWaker() override {
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return nullptr;
        return std::make_unique<TEventFdWaker>(fd);
    }

    int SetSockOpt(TIdStackSocketHandle s, int level, int option, std::int32_t value) override {
        if (!TranslateOption(level, option)) {
            errno = ENOPROTOOPT;
            return -1;
        }
        // The value is passed as an int, the size setsockopt expects for both translated options.
        const int v = value;
        return ::setsockopt(Fd(s), level, option, &v, sizeof v) == 0 ? 0 : -1;
    }

    int GetSockName(TIdStackSocketHandle s, TIdSockAddr& local) override {
        sockaddr_storage ss;
        socklen_t len = sizeof ss;
        if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
        // A family the record cannot hold fails with the EAFNOSUPPORT that FromSockaddr sets.
        return FromSockaddr(reinterpret_cast<sockaddr*>(&ss), local) ? 0 : -1;
    }

    int GetPeerName(TIdStackSocketHandle s, TIdSockAddr& peer) override {
        sockaddr_storage ss;
        socklen_t len = sizeof ss;
        if (::getpeername(Fd(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
        return FromSockaddr(reinterpret_cast<sockaddr*>(&ss), peer) ? 0 : -1;
    }

    std::int64_t Recv(TIdStackSocketHandle s, std::uint8_t* data, std::size_t size) override {
        ssize_t n;
        do {
            // Retried on EINTR, so a signal never shows up as a failed read. A result of 0 means
            // the peer closed its side and is passed on as 0.
            n = ::recv(Fd(s), data, size, 0);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? -1 : n;
    }

    std::int64_t Send(TIdStackSocketHandle s, const std::uint8_t* data, std::size_t size) override {
        ssize_t n;
        do {
            // With MSG_NOSIGNAL, a send to a reset connection fails with EPIPE instead of raising
            // SIGPIPE, which would end the process by default. EPIPE then reports as 10054.
            n = ::send(Fd(s), data, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? -1 : n;
    }

    // Half-closes the connection: the peer reads end of stream while this side can still receive.
    // The result is ignored.
    void ShutdownSend(TIdStackSocketHandle s) override { ::shutdown(Fd(s), SHUT_WR); }

    // No retry on EINTR: on Linux the descriptor is released regardless.
    void Close(TIdStackSocketHandle s) override { ::close(Fd(s)); }

    int SelectRead(TIdStackSocketHandle s, std::int32_t timeoutMs) override {
        pollfd p{Fd(s), POLLIN, 0};
        const int r = PollRetrying(&p, 1, timeoutMs);
        if (r < 0) return -1;
        // POLLNVAL means the descriptor is not open. It becomes EBADF, reported as 10009, instead
        // of counting as readable.
        if (r > 0 && (p.revents & POLLNVAL) != 0) {
            errno = EBADF;
            return -1;
        }
        // Any other event, including hang-up or error, counts as readable, so the following recv
        // returns the end of stream or the error.
        return r > 0 ? 1 : 0;
    }

    // getaddrinfo is part of the C library here, so the lookup functions are always present.
    bool LookupFunctionsAvailable() override { return true; }

    int GetAddrInfo(const std::string& host, TIdIPVersion family, TIdSockAddr& first) override {
        addrinfo hints{};
        hints.ai_family = Family(family);
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        // The result is getaddrinfo's EAI code, not an errno value, and is returned as it is;
        // callers compare it with LookupCodes.
        const int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (r != 0) return r;
        int result = 0;
        // Only the first address is used. If its family cannot be stored, the lookup counts as
        // EAI_NONAME.
        if (list == nullptr || !FromSockaddr(list->ai_addr, first)) result = EAI_NONAME;
        ::freeaddrinfo(list);
        return result;
    }

    const TIdLookupCodes& LookupCodes() override {
        // Built once, on the first call. Aggregate initialisation fills the fields in declaration
        // order, so each position must hold its own code. A code this C library does not define
        // takes INT_MIN or INT_MIN + 1, two different numbers.
        static const TIdLookupCodes codes{
#ifdef EAI_ADDRFAMILY
            EAI_ADDRFAMILY,
#else
            INT_MIN,
#endif
            EAI_AGAIN, EAI_BADFLAGS, EAI_FAIL, EAI_FAMILY, EAI_MEMORY,
#ifdef EAI_NODATA
            EAI_NODATA,
#else
            INT_MIN + 1,
#endif
            EAI_NONAME, EAI_SERVICE, EAI_SOCKTYPE, EAI_SYSTEM};
        return codes;
    }

    int GetHostByName(const std::string& host, TIdSockAddr& first) override {
        // Looks up IPv4 addresses only. Any lookup failure is reported as EHOSTUNREACH, which is
        // 10065, and the EAI code is dropped.
        if (GetAddrInfo(host, TIdIPVersion::Id_IPv4, first) == 0) return 0;
        errno = EHOSTUNREACH;
        return -1;
    }

private:
    static int Fd(TIdStackSocketHandle s) {
        // A handle outside the int range becomes -1, so the system call fails on it instead of
        // acting on a truncated number.
        return s < 0 || s > INT_MAX ? -1 : static_cast<int>(s);
    }

    // Only a wait with a limit reads the clock, once, so that an interrupted
    // wait resumes with what is left of it.
    static int PollRetrying(pollfd* fds, nfds_t count, std::int32_t timeoutMs) {
        using Clock = std::chrono::steady_clock;
        // The deadline is computed only for a positive limit. A limit of 0 polls once without
        // waiting, and a negative limit waits without end; both are passed to poll unchanged on
        // every retry.
        const auto until = timeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point{};
        int wait = timeoutMs < 0 ? -1 : timeoutMs;
        for (;;) {
            const int r = ::poll(fds, count, wait);
            // Returns on any result or on any error other than EINTR; an interrupted poll goes
            // round again.
            if (r >= 0 || errno != EINTR) return r;
            if (timeoutMs > 0) {
                // The rest is rounded up so that a sub-millisecond remainder still waits, and a
                // deadline already passed gives 0, one last check without waiting. Example: a 1000
                // ms limit interrupted after 400.2 ms leaves 599.8 ms, which becomes 600.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
                wait = static_cast<int>(left < 0 ? 0 : left);
            }
        }
    }

    static int ConnectNonBlocking(int fd, const TIdSockAddr& peer, TEventFdWaker* waker) {
        sockaddr_storage ss;
        const socklen_t len = ToSockaddr(peer, ss);
        // A connect that completes at once needs no wait.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0) return 0;
        // An interrupted connect goes on in the background, like one in progress.
        if (errno != EINPROGRESS && errno != EINTR) return -1;
        // With no waker, the second entry is -1 and the count passed is 1, so poll never looks at
        // it. The wait has no limit: only the connect finishing or the waker ends it.
        pollfd p[2] = {{fd, POLLOUT, 0}, {waker != nullptr ? waker->Fd() : -1, POLLIN, 0}};
        if (PollRetrying(p, waker != nullptr ? 2 : 1, -1) < 0) return -1;
        // A wake is checked before the connect's outcome and wins even when the connect has also
        // finished. It is reported as EBADF, which becomes 10009.
        if (waker != nullptr && (p[1].revents & POLLIN) != 0) {
            errno = EBADF;
            return -1;
        }
        int error = 0;
        socklen_t errorLen = sizeof error;
        // Once the socket is writable, SO_ERROR holds the connect's outcome. It is copied into
        // errno so LastError translates it, for example ECONNREFUSED to 10061.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) != 0) return -1;
        if (error != 0) {
            errno = error;
            return -1;
        }
        return 0;
    }
};

}  // namespace

TIdSocketPlatform& DefaultSocketPlatform() {
    // Built on the first call, with initialisation that C++ makes safe across threads, and shared
    // by every caller for the life of the process.
    static TPosixSocketPlatform platform;
    return platform;
}

}  // namespace quorvel
