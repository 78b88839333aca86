#include "menu/main_menu.h"

// The menus come later; until then there is nothing to open and the CPC runs on.
void main_menu() {}
