#pragma once

// The CLAP wrapper owns the base; the processor keeps including it from here.
#include "clap/ClapProperties.h"
