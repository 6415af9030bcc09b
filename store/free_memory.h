#pragma once
#include <cstdint>

// Returns the bytes of memory still free for the program.
using FreeMemoryProbe = uint64_t (*)();

// The system's available memory (MemAvailable); the largest value when it cannot be read.
uint64_t availableMemory();
// The same, read afresh only every few hundred calls: cheap enough to ask after every entry.
uint64_t sampledAvailableMemory();
