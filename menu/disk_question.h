// The question a changed disk asks before it is lost ("Disk A changed: B = save, Y = discard"),
// drawn over the screen like the menus' messages, and the disk messages that follow it.
#pragma once

// Waits for B (true: save) or Y (false: discard).
bool ask_about_changed_disk(int drive);
// Shows a disk message for a second.
void show_disk_message(const char* text);
// Makes these the answers of media/disk_write_back (start-up, once the display is open).
void install_disk_questions();
