/*
 * Defines the one session object that the header declares extern.
 */
#include "news/session_state.h"

SessionState session;
