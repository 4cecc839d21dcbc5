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

// Beyond this ratio of the values' range to sigmaInt, the intensity term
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
    // The range of the finite values, and the largest squared difference of
    // two pixels that they allow: the sum of each channel's range squared. An
    // image of one value has none to compare.
    const uint64_t pixels = uint64_t{call.grid.imageRows} * call.grid.imageCols;
    double low = INFINITY, high = -INFINITY, widest2 = 0;
    for (uint64_t c = 0; c < call.channels; ++c) {
        double channelLow = INFINITY, channelHigh = -INFINITY;
        for (uint64_t k = c * pixels; k < (c + 1) * pixels; ++k) {
            const double x = image[k];
            if (!std::isfinite(x)) continue;
            channelLow = x < channelLow ? x : channelLow;
            channelHigh = x > channelHigh ? x : channelHigh;
        }
        if (channelHigh > channelLow) widest2 += (channelHigh - channelLow) * (channelHigh - channelLow);
        low = channelLow < low ? channelLow : low;
        high = channelHigh > high ? channelHigh : high;
    }
    const double range = high - low;
    if (!(range > 0) || std::isinf(range)) return nullptr;
    const double ratio = range / call.sigmaInt;
    if (ratio > farAboveScale) {
        uint32_t zeros = 0;
        for (uint32_t k = 0; k < entries; ++k) zeros += value[k] == 0.0;
        std::snprintf(warning.text, sizeof warning.text, affinityMessage::scaleAboveWarning, range, low, high,
                      ratio, call.sigmaInt, static_cast<unsigned long>(zeros), static_cast<unsigned long>(entries));
        return warning.text;
    }
    // Channels each of one value, like an image of one value, have no differences to weigh.
    const double term = widest2 * (1 / (call.sigmaInt * call.sigmaInt));
    if (!(widest2 > 0) || !(term < vanishingTerm)) return nullptr;
    std::snprintf(warning.text, sizeof warning.text, affinityMessage::scaleBelowWarning, range, low, high, ratio,
                  call.sigmaInt, 100 * -std::expm1(-term));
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
