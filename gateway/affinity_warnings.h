// The warnings of a tolvanik_affinity call: an image far from the scale of sigmaInt, a sigmaDist far below the subgrid's spacing, and an image with values that are not finite.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "affinity_arguments.h"
#include "messages.h"
#include "weights.h"

namespace tolvanik {

// The warning for an image whose finite values span a range far from the
// scale of sigmaInt, written into text and returned, or nullptr: far more
// (more than 100 times, with how many of the entries weights in value came
// out 0), or so little that the intensity term hardly changes a weight (its
// square below a sixteenth of sigmaInt^2, with the most that it takes off a
// weight). For several channels the span is the largest colour difference
// that the channels' own ranges allow, the square root of their squares'
// sum, not the range of all the values together.
const char* scaleWarning(const AffinityCall& call, const double* image, const double* value, uint32_t entries,
                         AffinityText& warning);

// The warning for a SIGMADIST so small beside the subgrid's spacing that every
// weight beyond the unit distance, whatever the image, is below 2^-53 of the
// unit weight (a swap of SIGMADIST and SIGMAINT, say), written into text and
// returned, or nullptr: from the call's lattice and scalars alone.
const char* sigmaDistWarning(const AffinityCall& call, AffinityText& warning);

// The values of image, of every channel, that are NaN, +Inf and -Inf.
struct NonFiniteCounts {
    uint64_t nan;
    uint64_t plusInf;
    uint64_t minusInf;
};
NonFiniteCounts countNonFinite(const AffinityCall& call, const double* image);

// Whether any channel of pixel (in the kernels' numbering) is not finite.
bool pixelNonFinite(const AffinityCall& call, const double* image, uint64_t pixel);

// The warning for an image with values that are not finite, written into text
// and returned, or nullptr where the call's weights show nothing of them (no
// such value, or each only in pixels that no weight beyond the unit distance
// reads): the counts of the values, of the weights that came out NaN, and of
// those that came out 0 with one of their two pixels not finite. The weights
// are those of out, in the call's compressed columns, one a subgrid pixel.
template <typename Index>
const char* nonFiniteWarning(const AffinityCall& call, const double* image, const WeightOutput<Index>& out,
                             AffinityText& warning) {
    const NonFiniteCounts values = countNonFinite(call, image);
    if (values.nan + values.plusInf + values.minusInf == 0) return nullptr;
    const uint64_t subRows = call.shape.subRows, step = call.grid.step, rows = call.grid.imageRows;
    // The pixel of a subgrid node: nodes run down the subgrid's columns.
    auto pixelOf = [&](uint64_t node) { return node % subRows * step + node / subRows * step * rows; };
    uint32_t notNumbers = 0, zeros = 0;
    for (uint32_t j = 0; j < call.shape.subCount; ++j) {
        const bool centre = pixelNonFinite(call, image, pixelOf(j));
        const uint64_t end = static_cast<uint64_t>(out.colStart[j + 1]);
        for (uint64_t k = static_cast<uint64_t>(out.colStart[j]); k < end; ++k) {
            const double w = out.value[k];
            if (std::isnan(w)) {
                ++notNumbers;
            } else if (w == 0.0 &&
                       (centre || pixelNonFinite(call, image, pixelOf(static_cast<uint64_t>(out.rowIndex[k]))))) {
                ++zeros;
            }
        }
    }
    if (notNumbers == 0 && zeros == 0) return nullptr;
    std::snprintf(warning.text, sizeof warning.text, affinityMessage::nonFiniteWarning,
                  static_cast<unsigned long long>(values.nan + values.plusInf + values.minusInf),
                  static_cast<unsigned long long>(values.nan), static_cast<unsigned long long>(values.plusInf),
                  static_cast<unsigned long long>(values.minusInf), static_cast<unsigned long>(notNumbers),
                  static_cast<unsigned long>(out.capacity), static_cast<unsigned long>(zeros));
    return warning.text;
}

}  // namespace tolvanik
