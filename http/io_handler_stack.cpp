/*
 * Implements a TCP transport over a socket handle. Open resets the state and buffers, then
 * connects when Host and Port are set, either blocking or on a worker thread polled every
 * kConnectStep ms. Every read waits with SelectRead, capped by Deadline, and receives straight
 * into FInputBuffer; ReadLn, ReadBytes and ReadStream then take their bytes from there. A
 * zero-byte receive sets FClosedGracefully, which CheckForDisconnect turns into a Close and, once
 * no buffered input is left, into EIdConnClosedGracefully. Writes go straight to the socket unless
 * WriteBufferOpen has created FWriteBuffer, which then collects them until a threshold, a flush or
 * WriteBufferClose.
 */
#include "http/io_handler_stack.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "http/connect_thread.h"
#include "http/exceptions.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Poll interval in ms at which ConnectWithTimeout looks whether the connect worker has finished.
constexpr std::int32_t kConnectStep = 125;

// Rounds up, so 0.3 ms left gives 1 rather than 0, which would count as expired; a passed point
// gives 0.
std::int32_t MillisecondsUntil(Clock::time_point point) {
    const auto left = std::chrono::ceil<Milliseconds>(point - Clock::now()).count();
    return static_cast<std::int32_t>(std::clamp<long long>(left, 0, INT32_MAX));
}

}  // namespace

TIdIOHandlerStack::TIdIOHandlerStack() = default;

TIdIOHandlerStack::~TIdIOHandlerStack() { Close(); }

bool TIdIOHandlerStack::HasSocket() const { return FBinding && FBinding->HandleAllocated(); }

// Rounds the time left up to whole ms. With ms = 5000 and the deadline 1200.4 ms away, ms becomes
// 1201; an unlimited ms of -1 also becomes 1201.
bool TIdIOHandlerStack::CutToDeadline(std::int32_t& ms) const {
    if (!Deadline) return true;
    const Clock::duration left = *Deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    const auto leftMs = static_cast<std::int32_t>(
        std::min<long long>(std::chrono::ceil<Milliseconds>(left).count(), INT32_MAX));
    ms = ms < 0 ? leftMs : std::min(ms, leftMs);
    return true;
}

// Buffering stays active across Open, but pending write bytes are dropped. An existing handle is
// Reset and reused. Without a Host and a positive Port the handler is opened but left unconnected.
void TIdIOHandlerStack::Open() {
    FOpened = false;
    FClosedGracefully = false;
    if (FWriteBuffer) FWriteBuffer->Clear();
    FInputBuffer.Clear();
    FAbandoned = false;
    FOpened = true;
    if (!FBinding) {
        FBinding = std::make_unique<TIdSocketHandle>();
    } else {
        FBinding->Reset();
    }
    if (!Host.empty() && Port > 0) ConnectSocket();
}

void TIdIOHandlerStack::ConnectSocket() {
    FBinding->IPVersion = IPVersion;
    FBinding->AllocateSocket();
    FBinding->SetBinding(BoundIP, BoundPort, BoundPortMin, BoundPortMax);
    // SO_REUSEADDR only affects the bind that follows, so it is set before Bind.
    if (ReuseSocket == TIdReuseSocket::rsTrue) FBinding->SetSockOpt(Id_SOL_SOCKET, Id_SO_REUSEADDR, 1);
    FBinding->Bind();
    // TCP_NODELAY disables Nagle, so UseNagle true writes 0.
    FBinding->SetSockOpt(Id_IPPROTO_TCP, Id_TCP_NODELAY, UseNagle ? 0 : 1);

    // Resolved on this thread before any connect attempt; no limit applies.
    std::string address;
    if (IPVersion == TIdIPVersion::Id_IPv4) {
        // An IPv4 literal is used as given; anything else is resolved.
        address = TIdStack::IsIP(Host) ? Host : TIdStack::Instance().ResolveHost(Host, IPVersion);
    } else {
        address = MakeCanonicalIPv6Address(Host);
        // An empty canonical form means Host is not an IPv6 literal, so it is resolved instead.
        if (address.empty()) address = TIdStack::Instance().ResolveHost(Host, IPVersion);
    }
    FBinding->SetPeer(address, Port, IPVersion);

    // A negative ConnectTimeout gives -1, meaning unlimited. With no Deadline, 0 leads to the
    // blocking connect below. With a Deadline, 0 or -1 become the time left: ConnectTimeout 0 with
    // 800 ms left gives 800, and ConnectTimeout 5000 with 800 ms left also gives 800.
    std::int32_t limit = ConnectTimeout < 0 ? -1 : ConnectTimeout;
    if (Deadline) {
        const std::int32_t left = MillisecondsUntil(*Deadline);
        if (left <= 0) throw EIdConnectTimeout();
        limit = limit <= 0 ? left : std::min(limit, left);
    }
    if (limit != 0) {
        ConnectWithTimeout(limit);
        return;
    }
    FBinding->Connect();
    FBinding->UpdateBindings();
}

// The worker connects the shared FBinding while this thread polls it. For ATimeout 300, the loop
// checks at 0 and 125 ms and sleeps to 250 ms, leaving remaining at 50; the final sleep then goes
// to 300 ms.
void TIdIOHandlerStack::ConnectWithTimeout(std::int32_t ATimeout) {
    const bool unlimited = ATimeout < 0;
    TIdConnectThread worker(*FBinding);
    // Sleeping to points on a schedule keeps the looks at 0, 125, ... ms
    // after the start however late each sleep wakes.
    const Clock::time_point start = Clock::now();
    std::int64_t scheduled = 0;
    // Unlimited keeps remaining above kConnectStep and never lowers it, so only a finished worker
    // ends the loop.
    std::int32_t remaining = unlimited ? kConnectStep + 1 : ATimeout;
    while (kConnectStep < remaining) {
        if (worker.Finished()) {
            // The final sleep then targets a point already reached, so it returns at once.
            remaining = 0;
            break;
        }
        scheduled += kConnectStep;
        std::this_thread::sleep_until(start + Milliseconds(scheduled));
        if (!unlimited) remaining -= kConnectStep;
    }
    scheduled += remaining;
    std::this_thread::sleep_until(start + Milliseconds(scheduled));

    // A finished, unfailed worker means connected. ENOTSOCK gets its own exception type, other
    // socket codes get EIdSocketError, and a failure without a code keeps just the worker's
    // message.
    if (worker.Finished()) {
        if (!worker.Failed()) return;
        if (worker.LastSocketError() != 0) {
            if (worker.LastSocketError() == Id_WSAENOTSOCK)
                throw EIdNotASocket(worker.LastSocketError(), worker.ExceptionMessage());
            throw EIdSocketError(worker.LastSocketError(), worker.ExceptionMessage());
        }
        throw EIdConnectException(worker.ExceptionMessage());
    }
    // Wake the pending connect and join before the socket is closed, so the
    // descriptor cannot be reused while the worker still uses it.
    worker.Terminate();
    worker.WaitFor();
    // A timed-out connect leaves the handler closed.
    Close();
    throw EIdConnectTimeout();
}

// FBinding is kept for the next Open. The input buffer is kept, so unread bytes stay readable.
// FClosedGracefully is not reset here.
void TIdIOHandlerStack::Close() {
    if (FBinding) FBinding->CloseSocket();
    FOpened = false;
    if (FWriteBuffer) FWriteBuffer->Clear();
}

// Unless AIgnoreBuffer is set, unread buffered input holds the exception back until it has been
// consumed.
void TIdIOHandlerStack::CheckForDisconnect(bool ARaiseExceptionIfDisconnected, bool AIgnoreBuffer) {
    bool disconnected;
    if (FClosedGracefully) {
        if (HasSocket()) Close();
        disconnected = true;
    } else {
        disconnected = !HasSocket();
    }
    if (disconnected && (AIgnoreBuffer || FInputBuffer.Empty()) && ARaiseExceptionIfDisconnected)
        throw EIdConnClosedGracefully();
}

bool TIdIOHandlerStack::Connected() {
    // An explicit 0 is a zero-length wait, not ReadTimeout, so Connected notices a pending close
    // or data without blocking.
    FillInputBuffer(false, 0, false);
    return (!FInputBuffer.Empty() && !FAbandoned) || (HasSocket() && FOpened && !FClosedGracefully);
}

bool TIdIOHandlerStack::Readable(std::int32_t AMSec) {
    if (!HasSocket()) return false;
    // A passed deadline ends the wait even with bytes waiting, or a peer that
    // never stops sending would never run out of time.
    std::int32_t wait = AMSec < 0 ? -1 : AMSec;
    if (!CutToDeadline(wait)) return false;
    return TIdStack::Instance().SelectRead(FBinding->Handle(), wait);
}

// A negative ATimeout means ReadTimeout, and a ReadTimeout of 0 or less means no limit. Returns
// the bytes added, 0 after a close, or -1 on an expired wait.
int TIdIOHandlerStack::FillInputBuffer(bool ARaiseExceptionIfDisconnected, std::int32_t ATimeout,
                                       bool ARaiseExceptionOnTimeout) {
    if (ATimeout < 0) ATimeout = ReadTimeout > 0 ? ReadTimeout : -1;
    CheckForDisconnect(ARaiseExceptionIfDisconnected, false);
    if (!HasSocket()) {
        if (ARaiseExceptionIfDisconnected) throw EIdException("Not Connected");
        return 0;
    }
    // At least one byte is asked for, so a RecvBufferSize of 0 still receives.
    const auto room = static_cast<std::size_t>(std::max<std::int32_t>(RecvBufferSize, 1));
    std::size_t n;
    do {
        if (!Readable(ATimeout)) {
            if (ARaiseExceptionOnTimeout) throw EIdReadTimeout();
            return -1;
        }
        n = TIdStack::Instance().Receive(FBinding->Handle(), FInputBuffer.Reserve(room), room);
        // Reserve exposes free space to receive into; Commit keeps only the n bytes actually
        // written.
        FInputBuffer.Commit(n);
        if (n == 0) FClosedGracefully = true;
        CheckForDisconnect(ARaiseExceptionIfDisconnected, false);
    } while (n == 0 && HasSocket());
    return static_cast<int>(n);
}

bool TIdIOHandlerStack::CheckForDataOnSource(std::int32_t ATimeout) {
    // Connected has already polled once; the result is true only if this second fill, with
    // ATimeout, adds bytes.
    return Connected() && FillInputBuffer(false, ATimeout, false) > 0;
}

std::string TIdIOHandlerStack::ReadLn(const std::string& ATerminator, std::int32_t ATimeout,
                                      std::int32_t AMaxLineLength) {
    if (AMaxLineLength < 0) AMaxLineLength = MaxLineLength;
    // For the default LF terminator, a CR before it is also stripped.
    const std::string terminator = ATerminator.empty() ? std::string("\n") : ATerminator;
    const Bytes term = ToUsAscii(terminator);
    const std::int64_t termLength = static_cast<std::int64_t>(term.size());
    FReadLnSplit = false;
    FReadLnTimedout = false;
    std::int64_t pos = -1;
    std::size_t start = 0;
    const Clock::time_point started = Clock::now();
    do {
        const std::size_t size = FInputBuffer.Size();
        if (size > 0) {
            pos = start < size ? FInputBuffer.IndexOf(term, start) : -1;
            // The next search begins where a partly received terminator may.
            start = static_cast<std::size_t>(std::max<std::int64_t>(static_cast<std::int64_t>(size) - (termLength - 1), 0));
        }
        if (AMaxLineLength > 0) {
            // Without a terminator, once no terminator can begin within the
            // limit any more, the line is already too long: waiting for one
            // would only let the buffer grow.
            const bool tooLong =
                pos > AMaxLineLength ||
                (pos < 0 && static_cast<std::int64_t>(size) > AMaxLineLength + termLength - 1);
            if (tooLong) {
                if (MaxLineAction == TIdMaxLineAction::maException) throw EIdReadLnMaxLineLengthExceeded();
                FReadLnSplit = true;
                // The split returns the first AMaxLineLength bytes without a terminator; the rest
                // stays buffered for the next read.
                const Bytes line = FInputBuffer.Extract(static_cast<std::size_t>(AMaxLineLength));
                return FromUsAscii(line);
            }
        }
        if (pos < 0) {
            // A close with only a partial line buffered raises, and the partial bytes stay in the
            // buffer.
            CheckForDisconnect(true, true);
            FReadLnTimedout = FillInputBuffer(true, ATimeout, false) == -1;
            // ATimeout limits each wait and also the total time; a negative ATimeout uses
            // ReadTimeout per wait, with no total limit.
            if (!FReadLnTimedout && ATimeout >= 0 && Clock::now() - started >= Milliseconds(ATimeout))
                FReadLnTimedout = true;
            if (FReadLnTimedout) return {};
        }
    } while (pos < 0);
    // Extract also removes the terminator from the buffer.
    const Bytes line = FInputBuffer.Extract(static_cast<std::size_t>(pos + termLength));
    std::size_t length = static_cast<std::size_t>(pos);
    if (terminator == "\n" && length > 0 && line[length - 1] == 13) --length;
    return FromUsAscii(line.data(), length);
}

// A count of 0 does nothing, not even clearing VBuffer. Each fill uses ReadTimeout and raises
// EIdReadTimeout on expiry.
void TIdIOHandlerStack::ReadBytes(Bytes& VBuffer, std::int32_t AByteCount, bool AAppend) {
    if (AByteCount > 0) {
        const auto count = static_cast<std::size_t>(AByteCount);
        while (FInputBuffer.Size() < count) {
            const int added = FillInputBuffer(false, -1, true);
            // Leaving here skips the disconnect check, which ignores the buffer and would raise
            // when the close came with the last needed bytes.
            if (added > 0 && FInputBuffer.Size() >= count) break;
            CheckForDisconnect(true, true);
        }
        if (!AAppend) VBuffer.clear();
        FInputBuffer.ExtractAppend(VBuffer, count);
    } else if (AByteCount < 0) {
        // -1 lets a ReadTimeout of 0 mean "no limit", as it does everywhere.
        FillInputBuffer(false, -1, false);
        CheckForDisconnect(true, true);
        if (!AAppend) VBuffer.clear();
        FInputBuffer.ExtractAppend(VBuffer, FInputBuffer.Size());
    }
}

// The stream is presized to its final length and cut back to its position afterwards. With the
// stream at position 100 and a count of 50, its size becomes 150; if 30 bytes arrive and then a
// close, it ends at 130 and the exception is rethrown.
void TIdIOHandlerStack::ReadStream(TStream& AStream, std::int64_t AByteCount, bool AReadUntilDisconnect) {
    const bool untilClose = AReadUntilDisconnect || AByteCount < 0;
    if (!untilClose) {
        if (AByteCount > INT64_MAX - AStream.Position()) throw EIdIOHandlerStreamDataTooLarge();
        AStream.SetSize(AStream.Position() + AByteCount);
    }
    const auto cutToPosition = [&AStream] {
        if (AStream.Size() > AStream.Position()) AStream.SetSize(AStream.Position());
    };
    // Each receive lands in the input buffer's free space and goes on to the
    // stream from there: one copy at most, none for a stream that drops it.
    std::int64_t left = untilClose ? INT64_MAX : AByteCount;
    const auto take = [&] {
        const auto n = std::min(left, static_cast<std::int64_t>(FInputBuffer.Size()));
        FInputBuffer.ExtractToStream(AStream, static_cast<std::size_t>(n));
        left -= n;
    };
    try {
        // Bytes already buffered go out before any receive.
        take();
        TBodyClock clock;
        while (left > 0) {
            try {
                // A zero return means a close or no socket; the check raises
                // EIdConnClosedGracefully, which is handled below.
                if (ReceiveBodyBytes(clock) == 0) CheckForDisconnect(true, true);
            } catch (const EIdConnClosedGracefully&) {
                take();
                if (untilClose) break;
                throw;
            }
            take();
        }
    } catch (...) {
        cutToPosition();
        throw;
    }
    cutToPosition();
}

std::size_t TIdIOHandlerStack::ReceiveBodyBytes(TBodyClock& clock) {
    CheckForDisconnect(false, false);
    if (!HasSocket()) return 0;
    TIdStack& stack = TIdStack::Instance();
    const TIdStackSocketHandle handle = FBinding->Handle();
    // Bytes already waiting need no clock: only a wait can outlast the
    // deadline, so the clock is read once per wait, and once per
    // kBodyClockBytes for a peer that never makes us wait.
    if (clock.WaitFirst() || !stack.SelectRead(handle, 0)) {
        std::int32_t wait = ReadTimeout > 0 ? ReadTimeout : -1;
        // A ReadTimeout of 0 or less means no limit, but a passed deadline or an expired wait both
        // raise EIdReadTimeout.
        if (!CutToDeadline(wait) || !stack.SelectRead(handle, wait)) throw EIdReadTimeout();
        clock.Read();
    }
    const auto room = static_cast<std::size_t>(std::max<std::int32_t>(RecvBufferSize, 1));
    const std::size_t n = stack.Receive(handle, FInputBuffer.Reserve(room), room);
    FInputBuffer.Commit(n);
    clock.Count(n, room);
    if (n == 0) FClosedGracefully = true;
    CheckForDisconnect(false, false);
    return n;
}

void TIdIOHandlerStack::Discard(std::int64_t AByteCount) {
    TNullStream sink;
    // Bytes go to a stream that drops them; a close before AByteCount raises, and a negative count
    // reads until close.
    ReadStream(sink, AByteCount, false);
}

void TIdIOHandlerStack::DiscardAll() {
    TNullStream sink;
    ReadStream(sink, -1, true);
}

void TIdIOHandlerStack::Write(const Bytes& ABuffer, std::int32_t ALength, std::int32_t AOffset) {
    // An out-of-range offset, including any offset into an empty buffer, writes nothing. For 10
    // bytes, offset 4 and ALength 100, 6 bytes are written.
    if (AOffset < 0 || static_cast<std::size_t>(AOffset) >= ABuffer.size()) return;
    const std::size_t available = ABuffer.size() - static_cast<std::size_t>(AOffset);
    std::size_t length = available;
    if (ALength != -1) {
        if (ALength <= 0) return;
        length = std::min(available, static_cast<std::size_t>(ALength));
    }
    const std::uint8_t* data = ABuffer.data() + AOffset;
    if (!FWriteBuffer) {
        SendDirect(data, length);
        return;
    }
    FWriteBuffer->Write(data, length);
    if (FWriteBufferThreshold > 0) {
        // Sends threshold-sized pieces; a remainder below the threshold stays buffered.
        while (FWriteBuffer && FWriteBuffer->Size() >= static_cast<std::size_t>(FWriteBufferThreshold))
            WriteBufferFlush(FWriteBufferThreshold);
    }
}

void TIdIOHandlerStack::Write(const std::string& AOut) {
    if (AOut.empty()) return;
    Write(ToUsAscii(AOut));
}

// An empty AOut still sends CRLF.
void TIdIOHandlerStack::WriteLn(const std::string& AOut) { Write(AOut + "\r\n"); }

void TIdIOHandlerStack::SendDirect(const std::uint8_t* data, std::size_t size) {
    // Raises before sending if a close was already seen, even with unread input.
    CheckForDisconnect(true, true);
    std::size_t done = 0;
    while (done < size) {
        // A close noticed below with unread input does not raise; sending
        // on the closed record must not be tried either.
        if (!HasSocket()) throw EIdConnClosedGracefully();
        const std::size_t n = TIdStack::Instance().Send(FBinding->Handle(), data + done, size - done);
        // A zero-byte send is treated as the peer's close.
        if (n == 0) FClosedGracefully = true;
        CheckForDisconnect(true, false);
        done += n;
    }
}

// Reopening drops pending bytes. A threshold of 0 or less disables automatic flushing.
void TIdIOHandlerStack::WriteBufferOpen(std::int32_t AThreshold) {
    if (FWriteBuffer) {
        FWriteBuffer->Clear();
    } else {
        FWriteBuffer = std::make_unique<TIdBuffer>();
    }
    FWriteBufferThreshold = AThreshold;
}

void TIdIOHandlerStack::WriteBufferFlush(std::int32_t AByteCount) {
    if (!FWriteBuffer || FWriteBuffer->Empty()) return;
    const std::size_t count = AByteCount < 0 ? FWriteBuffer->Size()
                                             : std::min(FWriteBuffer->Size(), static_cast<std::size_t>(AByteCount));
    // Bytes leave the buffer before sending, so a failed send does not leave them buffered.
    const Bytes piece = FWriteBuffer->Extract(count);
    SendDirect(piece.data(), piece.size());
}

// Buffering ends even if the final flush throws; unsent bytes are then dropped.
void TIdIOHandlerStack::WriteBufferClose() {
    try {
        WriteBufferFlush(-1);
    } catch (...) {
        FWriteBuffer.reset();
        throw;
    }
    FWriteBuffer.reset();
}

void TIdIOHandlerStack::WriteBufferClear() {
    if (FWriteBuffer) FWriteBuffer->Clear();
}

void TIdIOHandlerStack::WriteBufferCancel() {
    // Clearing first makes the close send nothing.
    WriteBufferClear();
    WriteBufferClose();
}

}  // namespace quorvel
