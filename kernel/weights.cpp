// The weight kernel: unit weights within the distance limit, Gaussian weights beyond it, rebuilt column starts.
#include "no_contraction.h"

#include "weights.h"

#include <limits>
#include <type_traits>

#include "chunk_way.h"
#include "column_merge.h"
#include "weight_columns.h"
#include "int32_arithmetic.h"
#include "x87_precision.h"

namespace tolvanik {

const char* const outsideImageWarning = "badddddd!";

template <typename Index>
uint32_t buildWeightColumns(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn,
                            int32_t firstColumn, int32_t endColumn, uint32_t written) {
    static_assert(std::is_integral<Index>::value && (sizeof(Index) == 4 || sizeof(Index) == 8),
                  "the host's sparse index is a 32- or 64-bit integer");
    const uint16_t hostPrecision = holdFullX87Precision();

    // Everything in locals: the output stores could otherwise alias the records.
    const double* const image = in.image;
    const double* const subgrid = in.subgrid;
    const uint32_t* const nbrStart = in.nbrStart;
    const uint32_t* const nbrIndex = in.nbrIndex;
    const int32_t* const nbrRow = in.nbrRow;
    Index* const colStart = out.colStart;
    Index* const rowIndex = out.rowIndex;
    double* const value = out.value;
    const uint32_t capacity = out.capacity;

    // Once per call: the two reciprocals, each the square first and then its
    // reciprocal, the divider by the image's rows, and the limit as an integer.
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    const uint32_t pixels = in.pixelCount > 0 ? static_cast<uint32_t>(in.pixelCount) : 0u;
    // An empty image has no pixel to read in place of one outside it.
    static const double noPixel = notANumber;
    const ChunkCall call{pixels > 0 ? image : &noPixel,
                         pixels,
                         1.0 / (in.sigmaDist * in.sigmaDist),
                         1.0 / (in.sigmaInt * in.sigmaInt),
                         UnitLimit(in.unitDist2),
                         Divider(in.imageRows)};
    const int32_t lastPixel = wrapSub(in.pixelCount, 1);
    const uint32_t readable = in.nbrIndexCount < in.nbrRowCount ? in.nbrIndexCount : in.nbrRowCount;

    ChunkScratch scratch;
    // Chosen on the first chunk, so that calls without entries never pay for the choice.
    ChunkWay<Index> way = nullptr;
    ShortRunWay runWay = nullptr;
    const ShortRunCentres centres{scratch.runQuot, scratch.runRem, scratch.runCentre};

    for (int32_t j = firstColumn; j < endColumn; ++j) {
        // Short columns one after another in the lists, each whole, with its
        // rows rising and room for it, go together as one run: at small radii
        // a column's own set-up would otherwise cost more than its entries.
        if (runWay != nullptr) {
            const uint32_t runFirst = nbrStart[j];
            uint32_t taken = 0;
            int32_t k = j;
            for (; k < endColumn; ++k) {
                const uint32_t first = nbrStart[k];
                uint32_t end = nbrStart[k + 1];
                if (end > readable) end = readable;
                if (first != runFirst + taken || end < first) break;
                const uint32_t count = end - first;
                if (count >= shortColumn || count > chunkSize - taken || count > capacity - (written + taken)) break;
                bool rising = true;
                for (uint32_t e = 1; e < count; ++e) rising &= RowOrder<Index>::before(nbrRow[first + e - 1], nbrRow[first + e]);
                if (!rising) break;
                const int32_t centre = wrapSub(toInt32(subgrid[k]), 1);
                if (centre < 0 || centre > lastPixel) warn.print(warn.context, outsideImageWarning);
                const double centreValue = static_cast<uint32_t>(centre) < pixels ? image[centre] : notANumber;
                const QuotRem at = call.byRows(centre);
                colStart[k] = static_cast<Index>(written + taken);
                for (uint32_t e = 0; e < count; ++e) {
                    scratch.runQuot[taken + e] = at.quot;
                    scratch.runRem[taken + e] = at.rem;
                    scratch.runCentre[taken + e] = centreValue;
                    rowIndex[written + taken + e] = static_cast<Index>(nbrRow[first + e]);
                }
                taken += count;
            }
            if (k > j) {
                if (taken > 0 && !runWay(call, nbrIndex + runFirst, taken, centres, value + written)) {
                    // Column by column after all, each as a chunk of its own.
                    for (int32_t q = j; q < k; ++q) {
                        // Each column as the run took it, from the starts the
                        // run wrote, not read again: a start may lie past the
                        // lists (the run cut the column there), and the
                        // caller's lists may change under the kernel.
                        const uint32_t at = static_cast<uint32_t>(colStart[q]);
                        const uint32_t next = q + 1 < k ? static_cast<uint32_t>(colStart[q + 1]) : written + taken;
                        const uint32_t first = runFirst + (at - written), count = next - at;
                        if (count == 0) continue;
                        const int32_t centre = wrapSub(toInt32(subgrid[q]), 1);
                        const double centreValue = static_cast<uint32_t>(centre) < pixels ? image[centre] : notANumber;
                        const Chunk<Index> chunk{nbrIndex + first, nbrRow + first,   count,         call.byRows(centre),
                                                 centreValue,      rowIndex + at,    value + at};
                        way(call, chunk, scratch);
                    }
                }
                written += taken;
                j = k - 1;
                continue;
            }
        }

        // The centre, and the warning for one outside the image, whose
        // Gaussian weights are undefined: NaN.
        const int32_t centre = wrapSub(toInt32(subgrid[j]), 1);
        if (centre < 0 || centre > lastPixel) warn.print(warn.context, outsideImageWarning);
        const double centreValue = static_cast<uint32_t>(centre) < pixels ? image[centre] : notANumber;
        colStart[j] = static_cast<Index>(written);

        // Positions past the lists, and entries past the capacity, do not exist.
        const uint32_t first = nbrStart[j];
        uint32_t end = nbrStart[j + 1];
        if (end > readable) end = readable;
        if (first < end && end - first > capacity - written) end = first + (capacity - written);

        // The column's entries, chunk by chunk, each in order of listing.
        const QuotRem centrePosition = call.byRows(centre);
        const uint32_t columnStart = written;
        bool ordered = true;
        for (uint32_t base = first; base < end;) {
            const uint32_t count = end - base < chunkSize ? end - base : chunkSize;
            if (way == nullptr) {
                way = chooseChunkWay<Index>();
                runWay = shortRunWayFor(way);
            }
            const Chunk<Index> chunk{nbrIndex + base,      nbrRow + base,         count,
                                     centrePosition,       centreValue,           rowIndex + written,
                                     value + written};
            const bool disorder = way(call, chunk, scratch);
            ordered &= !disorder && !(base > first && !RowOrder<Index>::before(nbrRow[base - 1], nbrRow[base]));
            written += count;
            base += count;
        }

        // Rows out of order or repeated: the column sorted, repeats merged.
        if (!ordered) {
            written = columnStart + static_cast<uint32_t>(sortAndMerge(nbrRow + first, rowIndex + columnStart,
                                                                       value + columnStart, written - columnStart));
        }
    }
    restoreX87Precision(hostPrecision);
    return written;
}

template <typename Index>
void buildWeights(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn) {
    if (in.subCount < 0) return;
    out.colStart[in.subCount] = static_cast<Index>(buildWeightColumns(in, out, warn, 0, in.subCount, 0));
}

#define TOLVANIK_DEFINE(T)                                                                                      \
    template uint32_t buildWeightColumns<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook, int32_t, \
                                            int32_t, uint32_t);                                                 \
    template void buildWeights<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
