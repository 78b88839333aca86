/*
 * Cuts names out of paths by string search alone; the other two helpers start from base_name.
 */
#include "media/file_names.h"

#include <cstring>
#include <strings.h>

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // The result points into `path` and lives no longer than it; "disk/" gives "".
    return slash ? slash + 1 : path;
}

std::string bare_name(const char* path) {
    std::string name = base_name(path);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

bool has_extension(const char* path, const char* extension) {
    const char* dot = std::strrchr(base_name(path), '.');
    return dot && strcasecmp(dot, extension) == 0;
}
