#pragma once

// Called before the out-of-memory message is written, e.g. to put the terminal back.
using OutOfMemoryHook = void (*)();
void setOutOfMemoryHook(OutOfMemoryHook hook);

// Makes every failed allocation end the program with "Out of memory\n" and status 1, so an
// allocation that returns is never null. Nothing is saved.
void installOutOfMemoryHandler();
