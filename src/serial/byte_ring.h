#pragma once
// A byte ring of fixed capacity, allocated once: the serial port's receive and
// transmit queues. It does no locking; its owner guards it. The contiguous
// views let a device read into the ring and write out of it without a copy;
// a view stays valid while its bytes are neither taken nor overwritten, so the
// writer thread may send from one outside its owner's lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ormisto {

// A snapshot of one ring.
struct RingState {
    uint16_t size = 0;  // 0 while the port is closed
    uint16_t head = 0;  // where the next stored byte goes
    uint16_t tail = 0;  // the next byte to take
    bool full = false;

    std::size_t Count() const {
        if (full) return size;
        return head >= tail ? static_cast<std::size_t>(head - tail)
                            : static_cast<std::size_t>(size - tail + head);
    }
};

class ByteRing {
  public:
    explicit ByteRing(uint16_t capacity);

    uint16_t Capacity() const { return capacity_; }
    std::size_t Count() const;
    std::size_t Free() const { return capacity_ - Count(); }
    bool Empty() const { return !full_ && head_ == tail_; }
    bool Full() const { return full_; }
    // Drops every byte; the next one is stored where the newest would have gone.
    void Clear();

    // Stores the bytes after the newest; false (nothing stored) when they do
    // not fit.
    bool Put(std::span<const uint8_t> bytes);
    // The oldest byte, removed; the ring must not be empty.
    uint8_t Take();

    // The free space after the newest byte, up to the end of the storage;
    // Stored(n) then counts the first n bytes of it as stored.
    std::span<uint8_t> Writable();
    void Stored(std::size_t count);
    // The oldest bytes, up to the end of the storage; Taken(n) then removes
    // the first n of them.
    std::span<const uint8_t> Readable() const;
    void Taken(std::size_t count);

    RingState State() const { return {capacity_, head_, tail_, full_}; }

  private:
    uint16_t Advance(uint16_t position, std::size_t by) const;

    std::unique_ptr<uint8_t[]> bytes_;
    uint16_t capacity_;
    uint16_t head_ = 0;
    uint16_t tail_ = 0;
    bool full_ = false;
};

}  // namespace ormisto
