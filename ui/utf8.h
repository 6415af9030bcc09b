#pragma once
// The screens' UTF-8 helpers are the shared ones.
#include "foundation/utf8.h"
