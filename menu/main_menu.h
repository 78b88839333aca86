// Main menu: the modal menu opened on the first frame and by SELECT.
#pragma once

// Runs the menu until the user goes back to the CPC. For now it returns at once.
void main_menu();
