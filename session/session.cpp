/*
 * Defines the one shared session record, starting as "default" with empty slots.
 */
#include "session/session.h"

Session session = {"default", 0, {}, 0, 0, {}, {}};
