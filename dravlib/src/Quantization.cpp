/*
 * Builds the libimagequant settings object that the remapper's palette choice and its frame
 * mapping both use.
 */
#include "Quantization.h"

#include "Failure.h"

namespace dravlib {

LiqAttr makeAttributes(int maxColors, int speed) {
    LiqAttr attributes(liq_attr_create());
    if (!attributes) throw std::bad_alloc();
    // A library refusal of either setting becomes an invalid-argument Failure.
    if (liq_set_max_colors(attributes.get(), maxColors) != LIQ_OK || liq_set_speed(attributes.get(), speed) != LIQ_OK)
        throw Failure{DRAVLIB_INVALID_ARGUMENT};
    return attributes;
}

}  // namespace dravlib
