/*
 * Keeps a circular byte queue in which copying calls and in-place views alike rely on Stored and
 * Taken to advance the two indexes.
 */
#include "serial/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace ormisto {

ByteRing::ByteRing(uint16_t capacity)
    : bytes_(std::make_unique<uint8_t[]>(capacity)), capacity_(capacity) {}

std::size_t ByteRing::Count() const {
    return State().Count();
}

void ByteRing::Clear() {
    tail_ = head_;
    full_ = false;
}

bool ByteRing::Put(std::span<const uint8_t> bytes) {
    if (bytes.size() > Free()) return false;
    if (bytes.empty()) return true;
    // With capacity 8, head 6 and 5 bytes, 2 go to positions 6 and 7 and the other 3 wrap to 0 to
    // 2.
    const std::size_t first = std::min<std::size_t>(bytes.size(), capacity_ - head_);
    std::memcpy(&bytes_[head_], bytes.data(), first);
    std::memcpy(&bytes_[0], bytes.data() + first, bytes.size() - first);
    Stored(bytes.size());
    return true;
}

uint8_t ByteRing::Take() {
    const uint8_t byte = bytes_[tail_];
    Taken(1);
    return byte;
}

std::span<uint8_t> ByteRing::Writable() {
    if (full_) return {};
    const uint16_t end = tail_ > head_ ? tail_ : capacity_;
    return {&bytes_[head_], static_cast<std::size_t>(end - head_)};
}

void ByteRing::Stored(std::size_t count) {
    if (count == 0) return;
    head_ = Advance(head_, count);
    // Equal indexes also describe an empty ring, so only this flag tells the two apart.
    if (head_ == tail_) full_ = true;
}

std::span<const uint8_t> ByteRing::Readable() const {
    if (Empty()) return {};
    // Wrapped data needs a second call after Taken to reach the part at the start.
    const uint16_t end = head_ > tail_ ? head_ : capacity_;
    return {&bytes_[tail_], static_cast<std::size_t>(end - tail_)};
}

void ByteRing::Taken(std::size_t count) {
    if (count == 0) return;
    tail_ = Advance(tail_, count);
    full_ = false;
}

uint16_t ByteRing::Advance(uint16_t position, std::size_t by) const {
    // One subtraction is enough while the count stays within the capacity.
    const std::size_t next = position + by;
    return static_cast<uint16_t>(next >= capacity_ ? next - capacity_ : next);
}

}  // namespace ormisto
