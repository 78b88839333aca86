// A 64-bit FNV-1a hash over the bytes of machine state, for tests that compare whole runs.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateHash {
    uint64_t value = 0xCBF29CE484222325ull;
    void add(const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 0x100000001B3ull;
    }
    template <typename T> void add(const T& field) { add(&field, sizeof field); }
};
