// The probe's body rate beside the limit of its own receive pattern and
// beside curl's: one large body over loopback, five alternating runs, medians.
//
// Each reader runs as a process of its own. Its rate is the body's size over
// the time nginx spent on the request ($request_time: from the request's
// first bytes to the body's last handed to the socket), so what a run pays
// whatever the body (process start, the probe's connect worker, looked at
// every 125 ms) stays out of it, and all three are timed by the same clock.
// Each reader also fetches a one-kilobyte file before the large one: CPU time
// and peak memory are given as the difference between the two.
// The receive pattern is the least program that reads as the probe does:
// poll, then one 32 KiB recv into a reused buffer, the bytes discarded.
//
// usage: http_throughput [MiB] [--runs N] [--probe PATH] [--baseline PATH]
// [--built-in] (default 2048 MiB, five runs, the quorvel-get built beside it,
// no baseline probe, nginx when installed; the built-in server keeps no log,
// so there the rate is the size over the difference of the two fetches' wall
// times)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/nginx_server.h"
#include "support/scripted_server.h"

#ifndef QUORVEL_PROBE_PATH
#error "QUORVEL_PROBE_PATH names the quorvel-get executable"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSmallSize = 1024;
constexpr std::size_t kPatternRecv = 32 * 1024;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct TChild {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long maxRssKiB = 0;
    std::string out;
};

// Runs `body` in a child process whose standard output is captured; its
// exit status 0 means success.
TChild RunChild(const std::function<void()>& body) {
    TChild c;
    int out[2];
    if (::pipe(out) != 0) return c;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        body();
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) c.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return c;
    c.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    c.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    c.maxRssKiB = usage.ru_maxrss;
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return c;
}

void Exec(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
}

// The least reader: poll, one recv into a reused buffer, until the close.
void Pattern(std::uint16_t port, const std::string& path, std::vector<std::uint8_t>& buffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) ::_exit(1);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) ::_exit(1);
    long long total = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) ::_exit(1);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) ::_exit(1);
        if (n == 0) break;
        total += n;
    }
    std::printf("received=%lld\n", total);
    std::fflush(stdout);
    ::_exit(0);
}

std::string Value(const std::string& out, const std::string& key) {
    const std::string prefix = key + "=";
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (out.compare(at, prefix.size(), prefix) == 0) return out.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

struct TReader {
    const char* name;
    // Runs one fetch of `path` and says whether it read `size` body bytes.
    std::function<TChild(const std::string& path, std::int64_t size, std::string& why)> fetch;
    std::vector<double> rates, cpuPerGiB;
    std::vector<long> rssAboveStartKiB;
};

// nginx writes a request's entry just after its last byte: the log, once it
// holds `lines` entries (or after a bounded wait).
std::vector<std::string> WaitForLog(const quorvel::test::TNginxServer& nginx, std::size_t lines) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    std::vector<std::string> log = nginx.AccessLog();
    while (log.size() < lines && Clock::now() < until) {
        ::usleep(2000);
        log = nginx.AccessLog();
    }
    return log;
}

// The $request_time of the entry numbered `entry` (from 1); 0 when it is not
// there.
double LastRequestSeconds(const quorvel::test::TNginxServer& nginx, std::size_t entry) {
    const std::vector<std::string> log = WaitForLog(nginx, entry);
    if (log.size() < entry) return 0;
    const std::string& line = log[entry - 1];
    const std::size_t space = line.rfind(' ');
    return space == std::string::npos ? 0 : std::strtod(line.c_str() + space + 1, nullptr);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Serves the body from this process when nginx is missing; the server's CPU
// time then shares the machine with the readers.
quorvel::test::TScriptedServer::Script BuiltInBody(std::int64_t size) {
    return [size](quorvel::test::TScriptedConnection& c) {
        const std::string head = c.ReadRequestHead();
        const std::int64_t length = head.find("/small.bin") != std::string::npos ? kSmallSize : size;
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n"))
            return;
        const std::string block(256 * 1024, '\0');
        for (std::int64_t sent = 0; sent < length; sent += static_cast<std::int64_t>(block.size())) {
            const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(length - sent, 256 * 1024));
            if (!c.Send(piece == block.size() ? block : block.substr(0, piece))) return;
        }
        c.ShutdownSend();
        c.ReadUntilClose(std::chrono::seconds(2));
    };
}

}  // namespace

int main(int argc, char** argv) {
    long mib = 2048;
    int runs = 5;
    bool builtInWanted = false;
    std::string probePath = QUORVEL_PROBE_PATH, baselinePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--built-in") {
            builtInWanted = true;
        } else if (arg == "--runs" && i + 1 < argc && (runs = std::atoi(argv[i + 1])) > 0) {
            ++i;
        } else if (arg == "--probe" && i + 1 < argc) {
            probePath = argv[++i];
        } else if (arg == "--baseline" && i + 1 < argc) {
            baselinePath = argv[++i];
        } else if ((mib = std::strtol(arg.c_str(), nullptr, 10)) <= 0) {
            std::fprintf(stderr, "usage: http_throughput [MiB] [--runs N] [--probe PATH] [--baseline PATH] [--built-in]\n");
            return 2;
        }
    }
    const std::int64_t size = static_cast<std::int64_t>(mib) * 1024 * 1024;

    std::unique_ptr<quorvel::test::TNginxServer> nginx;
    std::unique_ptr<quorvel::test::TScriptedServer> builtIn;
    std::string base, source;
    std::uint16_t port = 0;
    if (!builtInWanted && !quorvel::test::FindNginx().empty()) {
        nginx = std::make_unique<quorvel::test::TNginxServer>();
        // A sparse file: nginx sends zeros from the page cache.
        nginx->WriteFile("big.bin", "");
        std::filesystem::resize_file(nginx->Root() + "/big.bin", static_cast<std::uintmax_t>(size));
        nginx->WriteFile("small.bin", std::string(kSmallSize, 's'));
        base = "http://" + nginx->HostPort();
        port = nginx->Port();
        source = "nginx";
    } else {
        builtIn = std::make_unique<quorvel::test::TScriptedServer>(BuiltInBody(size));
        base = "http://" + builtIn->HostPort();
        port = builtIn->Port();
        source = "the built-in server";
    }
    std::printf("body: %lld bytes from %s at %s/big.bin, %d alternating runs, probe %s\n",
                static_cast<long long>(size), source.c_str(), base.c_str(), runs, probePath.c_str());

    std::vector<std::uint8_t> patternBuffer(kPatternRecv);
    std::vector<TReader> readers;
    const auto probeOf = [&](const std::string& program) {
        return [&, program](const std::string& path, std::int64_t expected, std::string& why) {
            TChild c = RunChild([&] { Exec({program, base + path}); });
            if (Value(c.out, "body") != std::to_string(expected)) {
                c.ok = false;
                why = "result=" + Value(c.out, "result") + " body=" + Value(c.out, "body") +
                      " error=" + Value(c.out, "error") + " " + Value(c.out, "message");
            }
            return c;
        };
    };
    readers.push_back({"probe", probeOf(probePath), {}, {}, {}});
    readers.push_back({"pattern", [&](const std::string& path, std::int64_t expected, std::string& why) {
                           TChild c = RunChild([&] { Pattern(port, path, patternBuffer); });
                           // The count holds the head too.
                           if (std::atoll(Value(c.out, "received").c_str()) < expected) {
                               c.ok = false;
                               why = "received " + Value(c.out, "received") + " bytes";
                           }
                           return c;
                       },
                       {}, {}, {}});
    readers.push_back({"curl", [&](const std::string& path, std::int64_t expected, std::string& why) {
                           TChild c = RunChild([&] {
                               Exec({"curl", "-s", "-o", "/dev/null", "-w", "size=%{size_download}\n", base + path});
                           });
                           if (Value(c.out, "size") != std::to_string(expected)) {
                               c.ok = false;
                               why = c.out.empty() ? "curl failed or is not installed" : c.out;
                           }
                           return c;
                       },
                       {}, {}, {}});
    // Another build of the probe, to set two versions side by side.
    if (!baselinePath.empty()) readers.push_back({"baseline", probeOf(baselinePath), {}, {}, {}});

    // The first pass over the file is slow for any reader: it is not timed.
    std::string why;
    readers[0].fetch("/big.bin", size, why);
    std::size_t logged = 1;

    const double gib = static_cast<double>(size - kSmallSize) / (1024.0 * 1024 * 1024);
    for (int run = 0; run < runs; ++run) {
        std::printf("run %d\n", run + 1);
        // The order turns each run, so that load falls on every reader alike.
        for (std::size_t k = 0; k < readers.size(); ++k) {
            TReader& r = readers[(k + static_cast<std::size_t>(run)) % readers.size()];
            why.clear();
            const TChild small = r.fetch("/small.bin", kSmallSize, why);
            const TChild big = small.ok ? r.fetch("/big.bin", size, why) : TChild{};
            if (!small.ok || !big.ok) {
                std::printf("%-8s failed: %s\n", r.name, why.c_str());
                if (nginx) logged = WaitForLog(*nginx, logged + 2).size();
                continue;
            }
            double seconds = big.wallSeconds - small.wallSeconds;
            if (nginx) {
                // The large file's entry follows the small one's.
                logged += 2;
                seconds = LastRequestSeconds(*nginx, logged);
                if (seconds <= 0) {
                    std::printf("%-8s failed: no time in nginx's log\n", r.name);
                    continue;
                }
            }
            const double rate = static_cast<double>(nginx ? size : size - kSmallSize) / seconds;
            const double cpu = (big.cpuSeconds - small.cpuSeconds) / gib;
            r.rates.push_back(rate);
            r.cpuPerGiB.push_back(cpu);
            r.rssAboveStartKiB.push_back(big.maxRssKiB - small.maxRssKiB);
            std::printf("%-8s %9.1f MB/s   body %6.3f s   wall %6.3f s (1 KiB body %5.3f s)   CPU %5.3f s/GiB   "
                        "peak RSS %ld KiB (1 KiB body %ld KiB)\n",
                        r.name, rate / 1e6, seconds, big.wallSeconds, small.wallSeconds, cpu, big.maxRssKiB,
                        small.maxRssKiB);
            std::fflush(stdout);
        }
    }

    std::printf("medians\n");
    for (TReader& r : readers) {
        std::printf("%s_mb_s %.1f\n", r.name, Median(r.rates) / 1e6);
        std::printf("%s_cpu_s_per_gib %.3f\n", r.name, Median(r.cpuPerGiB));
    }
    const double probe = Median(readers[0].rates), pattern = Median(readers[1].rates), curl = Median(readers[2].rates);
    if (probe > 0 && pattern > 0) std::printf("probe_over_pattern %.3f\n", probe / pattern);
    if (probe > 0 && curl > 0) std::printf("probe_over_curl %.3f\n", probe / curl);
    if (readers.size() > 3 && probe > 0 && Median(readers[3].rates) > 0)
        std::printf("probe_over_baseline %.3f\n", probe / Median(readers[3].rates));
    if (!readers[0].rssAboveStartKiB.empty()) {
        std::printf("probe_peak_kib_above_start %ld\n",
                    *std::max_element(readers[0].rssAboveStartKiB.begin(), readers[0].rssAboveStartKiB.end()));
    }
    return 0;
}
