#pragma once
#include <glib-object.h>
#include <glib.h>

#include <memory>

// Ownership of the library's objects and strings, and its one-time set-up. Only mime/ includes
// this header.

struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// Initialises the library once for the process; it sets no locale or signal policy.
void ensureMimeLibrary();
