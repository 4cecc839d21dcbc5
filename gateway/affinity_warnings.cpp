// The warnings of a tolvanik_affinity call: an image whose values span a range far from the scale of sigmaInt, a sigmaDist far below the subgrid's spacing, and an image with values that are not finite.
#include "affinity_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "messages.h"
#include "neighbours_arguments.h"

namespace tolvanik {

namespace {

// Beyond this ratio of the values' span to sigmaInt, the intensity term
// leaves almost every weight beyond the unit distance 0 (a difference of a
// tenth of the range already gives exp (-100) or less).
constexpr double farAboveScale = 100.0;
// Below this bound on the squared difference of two pixels over sigmaInt^2
// (a range below a quarter of sigmaInt, for one channel), the values lower no
// weight by more than 1 - exp (-1/16), about 6 %: the distances alone shape
// the graph, and a segmentation of it is a tiling that ignores the picture.
constexpr double vanishingTerm = 1.0 / 16.0;

}  // namespace

const char* scaleWarning(const AffinityCall& call, const double* image, const double* value, uint32_t entries,
                         AffinityText& warning) {
    // Each channel's range of finite values. The weights see only differences
    // within a channel, so the span that counts is the largest difference of
    // two pixels' colours that these ranges allow, whatever the levels the
    // channels sit at: the square root of their squares' sum. It is summed
    // relative to the widest range so far, so that it neither overflows nor
    // underflows where the ranges do not, and is one channel's range exactly.
    const uint64_t pixels = uint64_t{call.grid.imageRows} * call.grid.imageCols;
    double low = INFINITY, high = -INFINITY, widest = 0, scaled2 = 0, widest2 = 0;
    for (uint64_t c = 0; c < call.channels; ++c) {
        double channelLow = INFINITY, channelHigh = -INFINITY;
        for (uint64_t k = c * pixels; k < (c + 1) * pixels; ++k) {
            const double x = image[k];
            if (!std::isfinite(x)) continue;
            channelLow = x < channelLow ? x : channelLow;
            channelHigh = x > channelHigh ? x : channelHigh;
        }
        if (!(channelHigh > channelLow)) continue;
        const double range = channelHigh - channelLow;
        widest2 += range * range;
        if (range > widest) {
            scaled2 = 1 + scaled2 * ((widest / range) * (widest / range));
            widest = range;
        } else {
            scaled2 += (range / widest) * (range / widest);
        }
        low = channelLow;
        high = channelHigh;
    }
    // An image whose channels each hold one value has no differences to weigh.
    if (!(widest > 0) || std::isinf(widest)) return nullptr;
    const bool colour = call.channels > 1;
    const double span = colour ? widest * std::sqrt(scaled2) : widest;
    if (std::isinf(span)) return nullptr;
    const double ratio = span / call.sigmaInt;
    const unsigned long long channels = call.channels;
    if (ratio > farAboveScale) {
        uint32_t zeros = 0;
        for (uint32_t k = 0; k < entries; ++k) zeros += value[k] == 0.0;
        if (colour) {
            std::snprintf(warning.text, sizeof warning.text, affinityMessage::scaleAboveColourWarning, span, channels,
                          ratio, call.sigmaInt, static_cast<unsigned long>(zeros),
                          static_cast<unsigned long>(entries));
        } else {
            std::snprintf(warning.text, sizeof warning.text, affinityMessage::scaleAboveWarning, span, low, high,
                          ratio, call.sigmaInt, static_cast<unsigned long>(zeros),
                          static_cast<unsigned long>(entries));
        }
        return warning.text;
    }
    const double term = widest2 * (1 / (call.sigmaInt * call.sigmaInt));
    if (!(term < vanishingTerm)) return nullptr;
    const double most = 100 * -std::expm1(-term);
    if (colour) {
        std::snprintf(warning.text, sizeof warning.text, affinityMessage::scaleBelowColourWarning, span, channels,
                      ratio, call.sigmaInt, most);
    } else {
        std::snprintf(warning.text, sizeof warning.text, affinityMessage::scaleBelowWarning, span, low, high, ratio,
                      call.sigmaInt, most);
    }
    return warning.text;
}

namespace {

// The smallest squared pixel distance, beyond unitDist2, of the pairs of two
// pixels that the call's lists hold (lattice offsets di, dj within the subgrid and within the
// disc), or infinity where every pair is within the unit distance. For each
// di the smallest such dj, so the work grows with the disc's rows alone.
double nearestBeyondUnit(const AffinityCall& call) {
    const uint64_t radius2 = call.shape.radius2Floor;
    const uint64_t reach = wholeSquareRoot(radius2);
    const uint64_t rowReach = std::min<uint64_t>(call.shape.subRows - 1u, reach);
    const uint64_t colReach = std::min<uint64_t>(call.shape.subCols - 1u, reach);
    const double step2 = static_cast<double>(call.grid.step) * static_cast<double>(call.grid.step);
    double nearest = INFINITY;
    for (uint64_t di = 0; di <= rowReach; ++di) {
        // Pixel distances are those of the lattice times the step; both below 2^53 here.
        auto d2 = [&](uint64_t dj) { return step2 * static_cast<double>(di * di + dj * dj); };
        const double room = call.unitDist2 / step2 - static_cast<double>(di * di);
        uint64_t dj = 0;
        if (room >= static_cast<double>(colReach) * static_cast<double>(colReach) + 1.0) continue;
        if (room >= 0) dj = static_cast<uint64_t>(std::sqrt(room));
        // The square root's rounding, either way.
        while (dj > 0 && d2(dj - 1) > call.unitDist2) --dj;
        while (d2(dj) <= call.unitDist2) ++dj;
        // A pixel's own pair weighs 1 whatever SIGMADIST (a UNITDIST2 below 0 leaves it
        // beyond the unit distance), so it says nothing of SIGMADIST: the nearest other.
        if (di == 0 && dj == 0) dj = 1;
        if (dj > colReach || di * di + dj * dj > radius2) continue;
        nearest = std::min(nearest, d2(dj));
    }
    return nearest;
}

}  // namespace

const char* sigmaDistWarning(const AffinityCall& call, AffinityText& warning) {
    const double nearest = nearestBeyondUnit(call);
    if (std::isinf(nearest)) return nullptr;
    // The largest weight beyond the unit distance, as the kernel forms it for equal values.
    const double largest = std::exp((-nearest) * (1 / (call.sigmaDist * call.sigmaDist)));
    // Below half the spacing of doubles at 1, a weight is lost beside the pixel's own 1 in its degree.
    if (!(largest < std::numeric_limits<double>::epsilon() / 2)) return nullptr;
    std::snprintf(warning.text, sizeof warning.text,
                  "SIGMADIST = %g leaves every weight beyond the unit distance below 1.1e-16 (at most %g, at %g "
                  "pixels); were SIGMADIST and SIGMAINT swapped?",
                  call.sigmaDist, largest, std::sqrt(nearest));
    return warning.text;
}

NonFiniteCounts countNonFinite(const AffinityCall& call, const double* image) {
    NonFiniteCounts counts{0, 0, 0};
    for (uint64_t k = 0; k < call.imageElements; ++k) {
        const double x = image[k];
        counts.nan += std::isnan(x);
        counts.plusInf += x == INFINITY;
        counts.minusInf += x == -INFINITY;
    }
    return counts;
}

bool pixelNonFinite(const AffinityCall& call, const double* image, uint64_t pixel) {
    const uint64_t pixels = uint64_t{call.grid.imageRows} * call.grid.imageCols;
    for (uint64_t c = 0; c < call.channels; ++c) {
        if (!std::isfinite(image[c * pixels + pixel])) return true;
    }
    return false;
}

}  // namespace tolvanik
