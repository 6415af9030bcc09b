#pragma once

// The release, as the build names it (for example "0.57"); one value for every program.
extern const char kelpVersion[];
