/*
 * Defines the host's slot table, zeroed before any constructor runs.
 */
#include "debug/debug_host_face.h"

DebugHostFace g_debug_host_face = {};
