// Reads typed values off the fuzzer's bytes, giving zeros once they run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    template <typename T>
    T take() {
        T value{};
        const size_t n = size - offset < sizeof(T) ? size - offset : sizeof(T);
        std::memcpy(&value, data + offset, n);
        offset += n;
        return value;
    }

    // A count in 0 to limit.
    uint32_t upTo(uint32_t limit) { return take<uint16_t>() % (limit + 1); }

    bool empty() const { return offset >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t offset = 0;
};
