/*
 * The process entry point: the result of program_main becomes the exit status.
 */
#include "host/startup.h"

int main() { return program_main(); }
