// The platform-free arithmetic of dialog placement.
#pragma once

#include <cstdint>

// The left (or top) edge of a window of width (height) `size` centred on
// the span from `centreLow` to `centreHigh`, then pushed back into the area
// from `areaLow` to `areaHigh`: first so that its far edge fits, then so
// that its near edge does. Halves are truncated toward zero.
int32_t centredOrigin(int32_t centreLow, int32_t centreHigh, int32_t size, int32_t areaLow,
                      int32_t areaHigh);
