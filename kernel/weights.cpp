// The weight kernel: unit weights within the distance limit, Gaussian weights beyond it, rebuilt column starts.
#include "no_contraction.h"

#include "weights.h"

#include <limits>
#include <type_traits>

#include "chunk_way.h"
#include "column_merge.h"
#include "int32_arithmetic.h"
#include "x87_precision.h"

namespace tolvanik {

const char* const outsideImageWarning = "badddddd!";

template <typename Index>
void buildWeights(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn) {
    static_assert(std::is_integral<Index>::value && (sizeof(Index) == 4 || sizeof(Index) == 8),
                  "the host's sparse index is a 32- or 64-bit integer");
    if (in.subCount < 0) return;
    const uint16_t hostPrecision = holdFullX87Precision();

    // Everything in locals: the output stores could otherwise alias the records.
    const double* const image = in.image;
    const double* const subgrid = in.subgrid;
    const uint32_t* const nbrStart = in.nbrStart;
    const uint32_t* const nbrIndex = in.nbrIndex;
    const int32_t* const nbrRow = in.nbrRow;
    const int32_t subCount = in.subCount;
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
    ChunkWays<Index> ways{nullptr, nullptr};

    uint32_t written = 0;
    // Column j on its own; warnOutside is false where it is done again after
    // a run, whose staging has already warned of its centre.
    auto column = [&](int32_t j, bool warnOutside) {
        // The centre, and the warning for one outside the image, whose
        // Gaussian weights are undefined: NaN.
        const int32_t centre = wrapSub(toInt32(subgrid[j]), 1);
        if (warnOutside && (centre < 0 || centre > lastPixel)) warn.print(warn.context, outsideImageWarning);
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
            if (ways.chunk == nullptr) ways = chooseChunkWays<Index>();
            const Chunk<Index> chunk{nbrIndex + base,      nbrRow + base,         count,
                                     centrePosition,       centreValue,           rowIndex + written,
                                     value + written};
            const bool disorder = ways.chunk(call, chunk, scratch);
            ordered &= !disorder && !(base > first && !RowOrder<Index>::before(nbrRow[base - 1], nbrRow[base]));
            written += count;
            base += count;
        }

        // Rows out of order or repeated: the column sorted, repeats merged.
        if (!ordered) {
            written = columnStart + static_cast<uint32_t>(sortAndMerge(nbrRow + first, rowIndex + columnStart,
                                                                       value + columnStart, written - columnStart));
        }
    };

    for (int32_t j = 0; j < subCount;) {
        if (ways.run == nullptr) {
            column(j++, true);
            continue;
        }
        // A run of the short columns from j on whose entries lie one after
        // another, wholly within the lists and the capacity: each column's
        // centre staged for its entries, then the run at once. A column that
        // does not fit ends the run and goes on its own.
        const uint32_t runFirst = nbrStart[j], runWritten = written;
        uint32_t staged = 0;
        int32_t k = j;
        for (; k < subCount; ++k) {
            const uint32_t first = nbrStart[k], end = nbrStart[k + 1];
            if (first != runFirst + staged || end < first || end - first > shortColumn || end > readable ||
                end - first > chunkSize - staged || end - first > capacity - (runWritten + staged)) {
                break;
            }
            const int32_t centre = wrapSub(toInt32(subgrid[k]), 1);
            if (centre < 0 || centre > lastPixel) warn.print(warn.context, outsideImageWarning);
            const double centreValue = static_cast<uint32_t>(centre) < pixels ? image[centre] : notANumber;
            const QuotRem centrePosition = call.byRows(centre);
            colStart[k] = static_cast<Index>(runWritten + staged);
            // Whole groups of eight, which the compiler makes a few vector
            // stores; the next column writes over what lies past this one.
            for (uint32_t group = 0; group == 0 || group < end - first; group += 8) {
                int32_t* const runQuot = scratch.runQuot + staged + group;
                int32_t* const runRem = scratch.runRem + staged + group;
                double* const runCentre = scratch.runCentre + staged + group;
                int32_t* const runStarts = scratch.runStarts + staged + group;
                for (uint32_t e = 0; e < 8; ++e) runQuot[e] = centrePosition.quot;
                for (uint32_t e = 0; e < 8; ++e) runRem[e] = centrePosition.rem;
                for (uint32_t e = 0; e < 8; ++e) runCentre[e] = centreValue;
                for (uint32_t e = 0; e < 8; ++e) runStarts[e] = 0;
            }
            scratch.runStarts[staged] = -1;
            staged += end - first;
        }
        if (k == j) {
            column(j++, true);
            continue;
        }
        written = runWritten + staged;
        if (staged > 0) {
            const Run<Index> run{nbrIndex + runFirst, nbrRow + runFirst, staged, rowIndex + runWritten,
                                 value + runWritten};
            if (ways.run(call, run, scratch)) {
                // Rows out of order, or a neighbour the run way leaves to
                // the chunk way: the columns one by one, sorted where needed.
                written = runWritten;
                for (int32_t again = j; again < k; ++again) column(again, false);
            }
        }
        j = k;
    }
    colStart[subCount] = static_cast<Index>(written);
    restoreX87Precision(hostPrecision);
}

#define TOLVANIK_DEFINE(T) \
    template void buildWeights<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
