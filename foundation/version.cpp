/*
 * Turns the KELP_VERSION macro into the array the header declares.
 */
#include "foundation/version.h"

const char kelpVersion[] = KELP_VERSION;
