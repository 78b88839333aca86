// Result codes of everything that reads a file into the machine or writes one out of it: memory
// and ROMs, disk images, snapshots and save slots, archives and the file loader. One set of names
// for all of them, so a code means the same wherever it comes from; every distinct failure has its
// own code (the headless runner ends with it as its exit status) and its own words (result_text),
// which the program prints on standard error and shows under its short menu messages.
#pragma once

constexpr int RESULT_OK = 0;
constexpr int RESULT_NO_SUCH_SLOT = 1;            // a save slot number outside 0..4
constexpr int RESULT_NO_MEMORY = 9;               // a block could not be allocated
constexpr int RESULT_ROM_MISSING = 10;            // a system ROM file is missing or shorter than 32 KB
constexpr int RESULT_NOT_A_ROM = 11;              // an expansion ROM file whose type byte is no ROM type
constexpr int RESULT_OPEN_FAILED = 13;            // the file does not exist or may not be read
constexpr int RESULT_SNAPSHOT_INVALID = 17;       // no "MV - SNA" signature
constexpr int RESULT_SNAPSHOT_RAM_SIZE_ZERO = 18; // header RAM size 0 and no memory chunks
constexpr int RESULT_SNAPSHOT_BAD_MODEL = 19;     // model number above 2
constexpr int RESULT_WRITE_FAILED = 20;           // a file cannot be created or written
constexpr int RESULT_DISK_INVALID = 21;           // no disk image signature, or a track without "Track-Info"
constexpr int RESULT_DISK_SIDES = 22;             // disk image side count not 1 or 2
constexpr int RESULT_DISK_SECTORS = 23;           // a track header lists 30 or more sectors
constexpr int RESULT_TRUNCATED = 24;              // the file ends before the data it announces
constexpr int RESULT_BAD_COMPRESSION = 25;        // gzip data damaged, cut short or failing its check
constexpr int RESULT_NOT_A_FILE = 26;             // a folder, FIFO or device, not a regular file
constexpr int RESULT_PATH_TOO_LONG = 27;          // the path is too long to open
constexpr int RESULT_UNKNOWN_TYPE = 28;           // an extension the program does not load
constexpr int RESULT_NO_MEMBER = 29;              // the archive holds no file of the kind asked for
constexpr int RESULT_ARCHIVE_INVALID = 30;        // not a readable ZIP archive, or a member that will not unpack
constexpr int RESULT_CRC_MISMATCH = 31;           // an archive member fails its checksum
constexpr int RESULT_TOO_LARGE = 32;              // larger than any file of its kind can be
constexpr int RESULT_NO_SPACE = 33;               // the card (file system) is full
constexpr int RESULT_READ_FAILED = 34;            // the system reported an error while reading
constexpr int RESULT_SNAPSHOT_CHUNK_INVALID = 35; // a memory chunk of the snapshot is damaged
constexpr int RESULT_READ_ONLY = 36;              // the file (or its folder) may not be written: it is kept
constexpr int RESULT_DISK_NO_CYLINDERS = 37;      // a disk image header that gives 0 cylinders

// A result in words, for standard error and the line under a menu message (at most 35 characters,
// so it fits between the main menu's message place and the screen's right edge).
inline const char* result_text(int code) {
    switch (code) {
    case RESULT_OK: return "done";
    case RESULT_NO_SUCH_SLOT: return "there is no such save slot";
    case RESULT_NO_MEMORY: return "not enough memory";
    case RESULT_ROM_MISSING: return "a system ROM is missing or short";
    case RESULT_NOT_A_ROM: return "the file is no CPC ROM";
    case RESULT_OPEN_FAILED: return "the file is missing or unreadable";
    case RESULT_SNAPSHOT_INVALID: return "the file is no snapshot";
    case RESULT_SNAPSHOT_RAM_SIZE_ZERO: return "the snapshot holds no memory";
    case RESULT_SNAPSHOT_BAD_MODEL: return "the snapshot is of an unknown model";
    case RESULT_WRITE_FAILED: return "the file could not be written";
    case RESULT_DISK_INVALID: return "the file is no disk image";
    case RESULT_DISK_SIDES: return "the disk image has a bad side count";
    case RESULT_DISK_SECTORS: return "a disk track has too many sectors";
    case RESULT_TRUNCATED: return "the file is damaged (cut short)";
    case RESULT_BAD_COMPRESSION: return "the compressed data is damaged";
    case RESULT_NOT_A_FILE: return "it is not a regular file";
    case RESULT_PATH_TOO_LONG: return "the path is too long";
    case RESULT_UNKNOWN_TYPE: return "the program does not load this type";
    case RESULT_NO_MEMBER: return "the archive holds nothing to load";
    case RESULT_ARCHIVE_INVALID: return "the archive is damaged";
    case RESULT_CRC_MISMATCH: return "the archive fails its checksum";
    case RESULT_TOO_LARGE: return "the file is too large";
    case RESULT_DISK_NO_CYLINDERS: return "the disk image has no cylinders";
    case RESULT_NO_SPACE: return "the card is full";
    case RESULT_READ_FAILED: return "the file could not be read";
    case RESULT_SNAPSHOT_CHUNK_INVALID: return "the snapshot's memory is damaged";
    case RESULT_READ_ONLY: return "the file or folder is read-only";
    default: return "unknown failure";
    }
}
