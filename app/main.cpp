/*
 * Takes no command-line options; the status run_program returns becomes the process's exit code.
 */
#include "app/program.h"

int main() { return run_program(); }
