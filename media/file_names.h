// The parts of a file name the loaders and the file requester go by: the name after the last "/",
// that name without its extension, and the extension (the text from the name's last "." on,
// compared without regard to case). A "." in a folder name never starts an extension.
#pragma once

#include <string>

// The part of `path` after its last "/" (all of it when there is none).
const char* base_name(const char* path);
// The base name without its extension: "./disk/Game.v2.dsk" gives "Game.v2".
std::string bare_name(const char* path);
// True when the base name's extension equals `extension` (".dsk") in any case.
bool has_extension(const char* path, const char* extension);
