/*
 * Keeps the queue in one array whose live bytes are [FHead, FTail). Writes and receives land at
 * FTail through Reserve and Commit, removals only move FHead, and Reserve is the only place that
 * reallocates or compacts. Write is Reserve, memcpy and Commit. The Extract family copies from the
 * front and then calls Remove, which resets both ends to zero once the queue empties.
 */
#include "http/buffer.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

// A copy holds the queued bytes only, not the free space.
TIdBuffer::TIdBuffer(const TIdBuffer& other) : TIdComponent(other) { Write(other.Data(), other.Size()); }

// The self-check is needed because Clear would otherwise empty `other` before it is copied.
TIdBuffer& TIdBuffer::operator=(const TIdBuffer& other) {
    if (this == &other) return *this;
    Clear();
    Write(other.Data(), other.Size());
    return *this;
}

Bytes TIdBuffer::Peek(std::size_t count) const {
    count = std::min(count, Size());
    return Bytes(Data(), Data() + count);
}

void TIdBuffer::Write(const std::uint8_t* data, std::size_t count) {
    if (count == 0) return;
    std::memcpy(Reserve(count), data, count);
    Commit(count);
}

std::uint8_t* TIdBuffer::Reserve(std::size_t count) {
    // This is the fast path: enough free room already follows FTail.
    if (FCapacity - FTail >= count) return FStorage.get() + FTail;
    // Example: capacity 4096, head 3000, tail 4000 (size 1000) and a request for 500. Only 96
    // bytes follow the tail, but 3000 >= 1000 and 4096 - 1000 >= 500, so the 1000 bytes move down
    // to index 0.
    const std::size_t size = Size();
    // Moving the rest down only once the dead front outweighs it keeps every
    // byte moved a bounded number of times; otherwise the room doubles.
    if (FHead >= size && FCapacity - size >= count) {
        if (size > 0) std::memmove(FStorage.get(), FStorage.get() + FHead, size);
    } else {
        // The new room is the largest of double the old capacity, live bytes plus the request, and
        // 4096. So an empty buffer asking for 10 bytes gets 4096.
        const std::size_t capacity = std::max({FCapacity * 2, size + count, std::size_t{4096}});
        auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (size > 0) std::memcpy(storage.get(), FStorage.get() + FHead, size);
        FStorage = std::move(storage);
        FCapacity = capacity;
    }
    FHead = 0;
    FTail = size;
    return FStorage.get() + FTail;
}

// The clamp keeps FTail within the capacity even if more is committed than was reserved.
void TIdBuffer::Commit(std::size_t added) { FTail += std::min(added, FCapacity - FTail); }

std::int64_t TIdBuffer::IndexOf(const Bytes& bytes, std::size_t start) const {
    const std::size_t size = Size();
    // The third test keeps start plus the pattern length inside the queue without overflowing.
    if (bytes.empty() || start >= size || bytes.size() > size - start) return -1;
    const std::uint8_t* begin = Data();
    const std::uint8_t* end = begin + size;
    const std::uint8_t* last = end - bytes.size();
    // memchr for the first byte keeps a long line without terminator cheap.
    for (const std::uint8_t* p = begin + start; p <= last;) {
        // Only positions where the whole pattern still fits are scanned, which is last - p + 1 of
        // them.
        const void* hit = std::memchr(p, bytes[0], static_cast<std::size_t>(last - p) + 1);
        if (hit == nullptr) return -1;
        p = static_cast<const std::uint8_t*>(hit);
        if (std::equal(bytes.begin(), bytes.end(), p)) return p - begin;
        ++p;
    }
    return -1;
}

void TIdBuffer::Remove(std::size_t count) {
    FHead += std::min(count, Size());
    // Resetting both ends once the queue is empty lets the next Reserve use the whole array
    // without moving anything.
    if (FHead == FTail) FHead = FTail = 0;
}

Bytes TIdBuffer::Extract(std::size_t count) {
    Bytes out;
    ExtractAppend(out, count);
    return out;
}

void TIdBuffer::ExtractAppend(Bytes& out, std::size_t count) {
    count = std::min(count, Size());
    out.insert(out.end(), Data(), Data() + count);
    Remove(count);
}

void TIdBuffer::ExtractToStream(TStream& stream, std::size_t count) {
    count = std::min(count, Size());
    if (count > 0) stream.Write(Data(), count);
    Remove(count);
}

void TIdBuffer::Clear() { FHead = FTail = 0; }

}  // namespace quorvel
