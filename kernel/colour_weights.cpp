// The weights of an image of several channels: the exponents entry by entry, then their exponentials a column at a time.
#include "no_contraction.h"

#include "colour_weights.h"
#include "weight_columns.h"

#include <cmath>

#include "chunk_way.h"
#include "exp_cache.h"
#include "exp_four_lane.h"
#include "int32_arithmetic.h"
#include "x87_precision.h"

namespace tolvanik {

template <typename Index>
void buildColourWeightColumns(const ColourInputs& in, const WeightOutput<Index>& out, uint32_t firstColumn,
                              uint32_t endColumn) {
    const uint16_t hostPrecision = holdFullX87Precision();
    const double* const image = in.image;
    const uint32_t rows = in.imageRows, pixels = in.pixelCount, channels = in.channels;
    const uint32_t* const nbrStart = in.nbrStart;
    const uint32_t* const nbrIndex = in.nbrIndex;
    const int32_t* const nbrRow = in.nbrRow;
    Index* const colStart = out.colStart;
    Index* const rowIndex = out.rowIndex;
    double* const value = out.value;

    // The same reciprocals and integer limit as the single-channel way.
    const double recipDist = 1.0 / (in.sigmaDist * in.sigmaDist);
    const double recipInt = 1.0 / (in.sigmaInt * in.sigmaInt);
    const UnitLimit unit(in.unitDist2);
    const Divider byRows(static_cast<int32_t>(rows));
    ExpCache exps;
    // The four-lane exponential where it gives std::exp's bits, as the
    // single-channel way takes it, asked once per call.
    const bool fourLane = TOLVANIK_VECTOR_EXP && vectorExpMatches();

    uint32_t written = nbrStart[firstColumn] - nbrStart[0];
    for (uint32_t j = firstColumn; j < endColumn; ++j) {
        colStart[j] = static_cast<Index>(written);
        const uint32_t centre = static_cast<uint32_t>(in.subgrid[j]) - 1u;
        const QuotRem at = byRows(static_cast<int32_t>(centre));
        const uint32_t columnStart = written;
        // Each entry's exponent first, 0 for a unit weight, whose exponential is exactly 1.
        for (uint32_t k = nbrStart[j]; k < nbrStart[j + 1]; ++k, ++written) {
            const uint32_t nbr = nbrIndex[k] - 1u;
            const QuotRem other = byRows(static_cast<int32_t>(nbr));
            const int64_t dc = int64_t{other.quot} - at.quot, dr = int64_t{other.rem} - at.rem;
            // Within the image's 2^31 pixels the squared distance is below 2^63.
            const int64_t d2 = dc * dc + dr * dr;
            rowIndex[written] = static_cast<Index>(nbrRow[k]);
            if (!unit.never && d2 <= unit.limit) {
                value[written] = 0.0;
                continue;
            }
            double squared = 0.0;
            const double* plane = image;
            for (uint32_t c = 0; c < channels; ++c, plane += pixels) {
                const double delta = plane[nbr] - plane[centre];
                squared += delta * delta;
            }
            value[written] = static_cast<double>(-d2) * recipDist - squared * recipInt;
        }
        if (fourLane) {
            vectorExp(value + columnStart, written - columnStart);
        } else {
            for (uint32_t k = columnStart; k < written; ++k) {
                const double x = value[k];
                value[k] = x == 0.0 ? 1.0 : exps(x);
            }
        }
    }
    restoreX87Precision(hostPrecision);
}

template <typename Index>
void buildColourWeights(const ColourInputs& in, const WeightOutput<Index>& out) {
    buildColourWeightColumns(in, out, 0, in.subCount);
    out.colStart[in.subCount] = static_cast<Index>(in.nbrStart[in.subCount] - in.nbrStart[0]);
}

#define TOLVANIK_DEFINE(T)                                                                                     \
    template void buildColourWeightColumns<T>(const ColourInputs&, const WeightOutput<T>&, uint32_t, uint32_t); \
    template void buildColourWeights<T>(const ColourInputs&, const WeightOutput<T>&);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
