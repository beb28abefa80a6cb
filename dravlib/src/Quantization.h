#pragma once

#include <libimagequant.h>

#include <memory>

namespace dravlib {

// Owners of libimagequant's objects, so every path out of a function releases them.
struct LiqDeleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
    void operator()(liq_image* image) const { liq_image_destroy(image); }
    void operator()(liq_result* result) const { liq_result_destroy(result); }
    void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
};

using LiqAttr = std::unique_ptr<liq_attr, LiqDeleter>;
using LiqImage = std::unique_ptr<liq_image, LiqDeleter>;
using LiqResult = std::unique_ptr<liq_result, LiqDeleter>;
using LiqHistogram = std::unique_ptr<liq_histogram, LiqDeleter>;

// Quantisation settings: libimagequant's speed 1 (slowest, best) … 10 (fastest), and the most
// colours a palette may have.
LiqAttr makeAttributes(int maxColors, int speed);

}  // namespace dravlib
