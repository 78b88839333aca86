#include "menu/main_menu.h"

int current_slot = 0;
int current_command = 0;

// The menus come later; until then there is nothing to open and the CPC runs on.
void main_menu() {}
