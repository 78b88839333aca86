#include "media/snapshot.h"

#include <unistd.h>

int load_snapshot(const char*) { return SNA_OPEN_FAILED; }
int load_snapshot_data(const uint8_t*, size_t) { return SNA_INVALID; }
void build_snapshot_header(uint8_t header[SNA_HEADER_SIZE]) {
    for (int i = 0; i < SNA_HEADER_SIZE; ++i) header[i] = 0;
}
int write_snapshot_gzip(int fd) {
    if (fd >= 0) close(fd);
    return SNA_WRITE_FAILED;
}
