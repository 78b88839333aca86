/*
 * Defines the one shared settings record, all zero until fields are set.
 */
#include "machine/machine_config.h"

MachineConfig machine_config;
