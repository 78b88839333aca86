#include "host/startup.h"

int program_main() { return 0; }
