#pragma once

// A request, made from a signal handler of the program's entry code, that the run stop: it stops
// at the next message (or while it waits for a lock or for unzip), puts back what it wrote and
// removes its temporary files, as on any failure.
void requestImportStop(int signal) noexcept;
// The signal that asked for the stop, or 0.
int importStopSignal() noexcept;
