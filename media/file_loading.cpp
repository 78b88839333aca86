#include "media/file_loading.h"

int file_type(const char*) { return FILE_OTHER; }
int load_file(const char*, int, char) { return -1; }
int load_game_snapshot(const char*, bool) { return 1; }
int load_game_disk(const char*, char, bool) { return 1; }
void load_game_files() {}
void build_comment_index() {}
bool find_comment_line(const char*, char line[COMMENT_LINE_MAX + 1]) {
    line[0] = 0;
    return false;
}
