#include "session/startup.h"

int main() { return program_main(); }
