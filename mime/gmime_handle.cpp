/*
 * Runs g_mime_init a single time, even when several threads arrive together.
 */
#include "mime/gmime_handle.h"

#include <gmime/gmime.h>

#include <mutex>

void ensureMimeLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}
