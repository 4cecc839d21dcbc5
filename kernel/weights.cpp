// The weight kernel: unit weights within the distance limit, Gaussian weights beyond it, rebuilt column starts.
#include "weights.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "int32.h"

// The weights must be bit for bit those of the plain formula, so products are
// never fused into a multiply-add (clang fuses by default on some targets).
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace tolvanik {

const char* const outsideImageWarning = "badddddd!";

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

template <typename Index>
void siftDown(Index* row, double* value, size_t root, size_t count) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count) return;
        if (child + 1 < count && row[child] < row[child + 1]) ++child;
        if (!(row[root] < row[child])) return;
        std::swap(row[root], row[child]);
        std::swap(value[root], value[child]);
        root = child;
    }
}

// Puts one column's entries in row order and merges repeated rows into one
// entry holding their sum, as the host's own sparse constructor does. Heapsort
// keeps it in place and O(k log k) without touching the heap.
template <typename Index>
size_t sortAndMerge(Index* row, double* value, size_t count) {
    for (size_t i = count / 2; i-- > 0;) siftDown(row, value, i, count);
    for (size_t end = count; end-- > 1;) {
        std::swap(row[0], row[end]);
        std::swap(value[0], value[end]);
        siftDown(row, value, 0, end);
    }
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (kept > 0 && row[kept - 1] == row[i]) {
            value[kept - 1] += value[i];
        } else {
            row[kept] = row[i];
            value[kept] = value[i];
            ++kept;
        }
    }
    return kept;
}

}  // namespace

template <typename Index>
void buildWeights(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn) {
    static_assert(std::is_integral<Index>::value && (sizeof(Index) == 4 || sizeof(Index) == 8),
                  "the host's sparse index is a 32- or 64-bit integer");
    if (in.subCount < 0) return;

    const double recipDist = 1.0 / (in.sigmaDist * in.sigmaDist);
    const double recipInt = 1.0 / (in.sigmaInt * in.sigmaInt);
    const int32_t rows = in.imageRows;
    const int32_t lastPixel = wrapSub(in.pixelCount, 1);
    const uint32_t readable = in.nbrIndexCount < in.nbrRowCount ? in.nbrIndexCount : in.nbrRowCount;
    const uint32_t pixels = in.pixelCount > 0 ? static_cast<uint32_t>(in.pixelCount) : 0u;

    uint32_t written = 0;
    for (int32_t j = 0; j < in.subCount; ++j) {
        const int32_t centre = wrapSub(toInt32(in.subgrid[j]), 1);
        if (centre < 0 || centre > lastPixel) warn.print(warn.context, outsideImageWarning);
        const bool centreInImage = static_cast<uint32_t>(centre) < pixels;
        const double centreValue = centreInImage ? in.image[centre] : notANumber;
        out.colStart[j] = static_cast<Index>(written);

        const QuotRem cp = divMod(centre, rows);
        const uint32_t first = in.nbrStart[j];
        uint32_t end = in.nbrStart[j + 1];
        // Positions past the lists, and entries past the capacity, do not exist.
        if (end > readable) end = readable;
        if (first < end && end - first > out.capacity - written) end = first + (out.capacity - written);

        const uint32_t columnStart = written;
        bool ordered = true;
        for (uint32_t k = first; k < end; ++k) {
            const int32_t nbr = toSigned(in.nbrIndex[k] - 1u);
            const QuotRem np = divMod(nbr, rows);
            const uint32_t dq = static_cast<uint32_t>(np.quot) - static_cast<uint32_t>(cp.quot);
            const uint32_t dr = static_cast<uint32_t>(np.rem) - static_cast<uint32_t>(cp.rem);
            const uint32_t d2 = dq * dq + dr * dr;

            double w;
            if (static_cast<double>(toSigned(d2)) <= in.unitDist2) {
                w = 1.0;
            } else if (static_cast<uint32_t>(nbr) < pixels) {
                // A centre outside the image carries NaN here: its weight is undefined.
                const double delta = in.image[nbr] - centreValue;
                const double x = static_cast<double>(toSigned(0u - d2)) * recipDist - (delta * delta) * recipInt;
                w = std::exp(x);
            } else {
                w = notANumber;
            }

            const Index row = static_cast<Index>(in.nbrRow[k]);
            if (written > columnStart && !(out.rowIndex[written - 1] < row)) ordered = false;
            out.rowIndex[written] = row;
            out.value[written] = w;
            ++written;
        }
        if (!ordered) {
            written = columnStart + static_cast<uint32_t>(sortAndMerge(out.rowIndex + columnStart,
                                                                       out.value + columnStart,
                                                                       written - columnStart));
        }
    }
    out.colStart[in.subCount] = static_cast<Index>(written);
}

#define TOLVANIK_DEFINE(T) \
    template void buildWeights<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
