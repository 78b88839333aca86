// Main menu: the modal menu opened on the first frame and by SELECT.
#pragma once

// The selected save slot, 0..4; also the slot the hotkeys C_LOAD and C_SAVE use.
extern int current_slot;
// The selected start command: 0 RUN" (the game's own), 1 |CPM, 2 CAT.
extern int current_command;

// Runs the menu until the user goes back to the CPC. For now it returns at once.
void main_menu();
