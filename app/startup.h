#pragma once

// The whole run from the options to the packed replies; the result is the exit status.
int runKelp(int argc, const char* const* argv);
