#include "BundleFixture.h"
