// gzip data (".dsz" disk images, ".snz" snapshots and save slots) unpacked in memory. Data that
// does not begin with the gzip signature passes through unchanged, as the gzip file reader lets a
// plain file through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Unpacks `size` bytes at `data` into `out`: every gzip member in turn (anything after the last
// one that is not another member is ignored). RESULT_OK; RESULT_BAD_COMPRESSION for damaged data,
// a stream that ends early or fails its CRC or length check; RESULT_TOO_LARGE when it unpacks to
// more than `limit` bytes (found as it unpacks: the output never grows past `limit` + 1 bytes;
// the length a member's trailer gives cannot be trusted before its data has been checked);
// RESULT_NO_MEMORY. `out` is empty after a failure.
int gunzip_data(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);
