#include "media/disk_image.h"

#include <cstdlib>
#include <cstring>

Drive drive_a;
Drive drive_b;

void eject_disk(Drive& drive) {
    for (auto& cylinder : drive.track)
        for (auto& side : cylinder) std::free(side.data);
    uint32_t head = drive.head_track;
    std::memset(&drive, 0, sizeof drive);
    drive.head_track = head;
}

int load_disk_image(const char* path, Drive& drive) {
    (void)path;
    eject_disk(drive);
    return DSK_ERR_OPEN;
}
