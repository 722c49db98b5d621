// The fuzz targets themselves, so the saved inputs replay through exactly the same checks.
#include "fuzz/targets.cpp"
