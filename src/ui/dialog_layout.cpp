#include "ui/dialog_layout.h"

int32_t centredOrigin(int32_t centreLow, int32_t centreHigh, int32_t size, int32_t areaLow,
                      int32_t areaHigh) {
    int32_t origin = (centreLow + centreHigh) / 2 - size / 2;
    if (origin + size > areaHigh) origin = areaHigh - size;
    if (origin < areaLow) origin = areaLow;
    return origin;
}
