// The neighbour lists of a regular subgrid: counted exactly from the disc and the subgrid's edges, then written once.
#include "no_contraction.h"

#include "neighbours.h"
#include "neighbour_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolvanik {

uint64_t floorOfSquare(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7ffu;
    // Below 1 the square's whole part is 0, from 2^32 on it is 2^64 or more.
    if (biased < 1023) return 0;
    if (biased >= 1023 + 32) return UINT64_MAX;
    // x = m * 2^-shift with m of 53 bits and shift from 21 to 52; then
    // x^2 = m^2 * 2^-(2 shift), with m^2 of up to 106 bits in two words.
    const uint64_t m = (bits & 0xfffffffffffffu) | (uint64_t{1} << 52);
    const uint32_t shift = 2 * (1075 - biased);
    const uint64_t high = m >> 32, low = m & 0xffffffffu;
    const uint64_t cross = 2 * high * low;  // below 2^54
    uint64_t squareLow = low * low;
    uint64_t squareHigh = high * high + (cross >> 32);
    const uint64_t crossLow = cross << 32;
    squareLow += crossLow;
    squareHigh += squareLow < crossLow;
    // shift is from 42 to 104: the result is below 2^64.
    if (shift >= 64) return squareHigh >> (shift - 64);
    return (squareHigh << (64 - shift)) | (squareLow >> shift);
}

uint32_t wholeSquareRoot(uint64_t n) {
    // The square root of a double is within a few steps of the answer, in
    // any rounding mode and however n was rounded to one; integer tests
    // settle it.
    const double guess = std::sqrt(static_cast<double>(n));
    uint64_t k = guess < 4294967295.0 ? static_cast<uint64_t>(guess) : 4294967295u;
    while (k > 0 && k * k > n) --k;
    while (k < 4294967295u && (k + 1) * (k + 1) <= n) ++k;
    return static_cast<uint32_t>(k);
}

namespace {

// The disc of lattice offsets (row offset k, column offset d) with
// k^2 + d^2 <= radius^2, decided in integers: k^2 + d^2 is a whole number, so
// it lies within radius^2 exactly when it lies within the whole part of
// radius^2. Neither offset goes beyond floor (radius), which follows from the
// test itself, and offsets that would leave the subgrid are cut off as well.
// Offsets stay below 2^31, so k^2 + d^2 stays below 2^63.
struct Disc {
    uint64_t radius2;
    uint32_t rowReach;  // the largest row offset that can stay in the subgrid
    uint32_t colReach;  // the same for columns

    Disc(const NeighbourShape& shape) : radius2(shape.radius2Floor) {
        const uint32_t reach = wholeSquareRoot(radius2);
        rowReach = std::min(reach, shape.subRows - 1);
        colReach = std::min(reach, shape.subCols - 1);
    }

    bool holds(uint32_t k, uint32_t d) const { return uint64_t{k} * k + uint64_t{d} * d <= radius2; }

    // The largest row offset of the disc at column offset d, for d up to
    // colReach, which the disc reaches at row offset 0.
    uint32_t halfWidth(uint32_t d) const {
        return std::min(wholeSquareRoot(radius2 - uint64_t{d} * d), rowReach);
    }
};

// Half-widths of the disc's nearer columns, worked out once per call; farther
// columns, which only radii of thousands of steps reach, are worked out where
// they are needed.
class HalfWidths {
public:
    explicit HalfWidths(const Disc& disc) : disc_(disc) {
        cached_ = std::min<uint32_t>(disc.colReach, tableSize - 1) + 1;
        for (uint32_t d = 0; d < cached_; ++d) table_[d] = disc.halfWidth(d);
    }

    uint32_t operator()(uint32_t d) const { return d < cached_ ? table_[d] : disc_.halfWidth(d); }

private:
    static constexpr uint32_t tableSize = 4096;
    const Disc& disc_;
    uint32_t cached_;
    uint32_t table_[tableSize];
};

// The whole disc as offsets from its centre, in list order, for the subgrid
// pixels whose disc lies wholly inside the subgrid: their lists are the
// centre plus these, one long loop where the edges take one per column.
// Only discs small enough for the stack are kept; a larger one has runs long
// enough that the per-column way costs no more.
class DiscPattern {
public:
    DiscPattern(const HalfWidths& halfWidth, uint32_t colExtent, uint32_t subRows, uint32_t step,
                uint32_t colStride) {
        rowExtent_ = halfWidth(0);
        colExtent_ = colExtent;
        step_ = step;
        uint64_t size = 0;
        for (uint32_t d = 0; d <= colExtent; ++d) size += (d == 0 ? 1 : 2) * (2 * uint64_t{halfWidth(d)} + 1);
        if (size > capacity) return;
        // Offsets as 32-bit patterns: added to a centre they wrap to the neighbour.
        for (uint32_t tj = 0; tj <= 2 * colExtent; ++tj) {
            const uint32_t d = tj > colExtent ? tj - colExtent : colExtent - tj;
            const uint32_t w = halfWidth(d);
            for (uint32_t ti = rowExtent_ - w; ti <= rowExtent_ + w; ++ti) {
                rowOffset_[size_] = (tj - colExtent) * subRows + (ti - rowExtent_);
                pixelOffset_[size_] = (tj - colExtent) * colStride + (ti - rowExtent_) * step;
                ++size_;
            }
        }
        // The next pixels' lists after the first, each one row and step pixels on.
        blockLists_ = size_ > 0 && size_ < blockEntries ? blockEntries / size_ : 1;
        for (uint32_t t = 1; t < blockLists_; ++t) {
            for (uint32_t k = 0; k < size_; ++k) {
                rowOffset_[t * size_ + k] = rowOffset_[k] + t;
                pixelOffset_[t * size_ + k] = pixelOffset_[k] + t * step;
            }
        }
    }

    bool holdsRows(uint32_t si, uint32_t subRows) const {
        return size_ > 0 && si >= rowExtent_ && subRows - si > rowExtent_;
    }
    bool holdsColumn(uint32_t sj, uint32_t subCols) const {
        return size_ > 0 && sj >= colExtent_ && subCols - sj > colExtent_;
    }

    uint32_t size() const { return size_; }
    uint32_t rowExtent() const { return rowExtent_; }

    uint32_t write(uint32_t row, uint32_t pixel, int32_t* nbrRow, uint32_t* nbrIndex) const {
        copyOffsets(size_, row, pixel, nbrRow, nbrIndex);
        return size_;
    }

    // The lists of count subgrid pixels one below another from the one at
    // row and pixel, one after another, into count * size() entries: a
    // block of the lists of several pixels at a time, each in one loop.
    uint32_t writeDown(uint32_t count, uint32_t row, uint32_t pixel, int32_t* nbrRow, uint32_t* nbrIndex) const {
        uint32_t written = 0;
        for (uint32_t t = 0; t < count; t += blockLists_) {
            const uint32_t lists = count - t < blockLists_ ? count - t : blockLists_;
            copyOffsets(lists * size_, row + t, pixel + t * step_, nbrRow + written, nbrIndex + written);
            written += lists * size_;
        }
        return written;
    }

private:
    static constexpr uint32_t capacity = 4096;
    // A short disc's pattern holds the lists of as many pixels one below
    // another as fill this many entries, so that at a small radius one loop
    // writes several lists: the loop over a single list's few entries would
    // cost more than the entries.
    static constexpr uint32_t blockEntries = 64;

    void copyOffsets(uint32_t count, uint32_t row, uint32_t pixel, int32_t* nbrRow, uint32_t* nbrIndex) const {
        for (uint32_t k = 0; k < count; ++k) {
            nbrRow[k] = static_cast<int32_t>(row + rowOffset_[k]);
            nbrIndex[k] = pixel + pixelOffset_[k];
        }
    }
    uint32_t rowExtent_ = 0, colExtent_ = 0, size_ = 0, blockLists_ = 1, step_;
    uint32_t rowOffset_[capacity];
    uint32_t pixelOffset_[capacity];
};

uint32_t extentOf(uint32_t imageExtent, uint32_t step) { return (imageExtent - 1) / step + 1; }

}  // namespace

bool shapeOfNeighbours(const NeighbourGrid& grid, NeighbourShape& shape) {
    shape.subRows = extentOf(grid.imageRows, grid.step);
    shape.subCols = extentOf(grid.imageCols, grid.step);
    shape.subCount = shape.subRows * shape.subCols;
    shape.entries = 0;
    shape.radius2Floor = floorOfSquare(grid.radius);
    shape.farthest2 = 0;

    // Per column offset d: the pairs of subgrid columns d apart, times the
    // pairs of subgrid rows within the disc's half-width w there, which is
    // (2w + 1) subRows less the w (w + 1) that would fall off the edges.
    // The farthest pair at column offset d is the one at the half-width.
    const Disc disc(shape);
    uint64_t entries = 0, farthest2 = 0;
    for (uint32_t d = 0; d <= disc.colReach; ++d) {
        const uint64_t a = disc.halfWidth(d);
        const uint64_t rowPairs = (2 * a + 1) * shape.subRows - a * (a + 1);
        const uint64_t colPairs = d == 0 ? shape.subCols : 2 * uint64_t{shape.subCols - d};
        if (rowPairs > (maxNeighbourEntries - entries) / colPairs) return false;
        entries += rowPairs * colPairs;
        farthest2 = std::max(farthest2, a * a + uint64_t{d} * d);
    }
    shape.entries = static_cast<uint32_t>(entries);
    shape.farthest2 = farthest2;
    return true;
}

uint32_t neighbourEntriesBefore(const NeighbourShape& shape, uint32_t subCol) {
    // Per column offset d: the lists of the first subCol subgrid columns
    // reach so many columns d away within the subgrid, each with the disc's
    // rows there, as shapeOfNeighbours counts them.
    const Disc disc(shape);
    uint64_t entries = 0;
    for (uint32_t d = 0; d <= disc.colReach; ++d) {
        const uint64_t a = disc.halfWidth(d);
        const uint64_t rowPairs = (2 * a + 1) * shape.subRows - a * (a + 1);
        uint64_t colPairs = subCol;
        if (d > 0) {
            colPairs = (subCol > d ? subCol - d : 0) + std::min<uint64_t>(subCol, shape.subCols - d);
        }
        entries += rowPairs * colPairs;
    }
    return static_cast<uint32_t>(entries);
}

bool buildNeighbourColumns(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                           uint32_t firstCol, uint32_t endCol, uint32_t& at, uint32_t room) {
    const uint32_t subRows = shape.subRows, subCols = shape.subCols, step = grid.step;
    // Pixel numbers stay below 2^31, so no sum or product here wraps; only
    // colStride itself may, where a step beyond the columns leaves one
    // subgrid column, which multiplies it by 0.
    const uint32_t colStride = step * grid.imageRows;
    double* subgrid = out.subgrid;
    for (uint32_t j = firstCol; j < endCol; ++j) {
        for (uint32_t i = 0; i < subRows; ++i) *subgrid++ = 1.0 + (i * step + j * colStride);
    }

    const Disc disc(shape);
    const HalfWidths halfWidth(disc);
    const uint32_t colExtent = disc.colReach;
    const DiscPattern inner(halfWidth, colExtent, subRows, step, colStride);
    // Every list is held to the room that is left before it is written: the
    // arrays are as long as the count, and nothing here trusts that the
    // count and the lists agree.
    // The run's arrays start at its first list and its first entry, at.
    const uint32_t base = at;
    uint32_t position = at, column = 0;
    for (uint32_t sj = firstCol; sj < endCol; ++sj) {
        const uint32_t tjFirst = sj - std::min(sj, colExtent);
        const uint32_t tjLast = std::min(subCols - 1, sj + colExtent);
        const bool innerColumn = inner.holdsColumn(sj, subCols);
        // Where this column's disc and the previous one's both lie inside the
        // subgrid's columns, a pixel's list is that of the pixel beside it,
        // one column on: on a subgrid of few rows, whose pixels all meet an
        // edge, one short loop in place of one per column of the disc. Not
        // for a run's first column, whose neighbour another run may be writing.
        const bool likePrevious = sj > firstCol && sj > colExtent && subCols - sj > colExtent;
        for (uint32_t si = 0; si < subRows; ++si) {
            out.nbrStart[column++] = position;
            int32_t* const nbrRow = out.nbrRow + (position - base);
            uint32_t* const nbrIndex = out.nbrIndex + (position - base);
            if (innerColumn && inner.holdsRows(si, subRows)) {
                // This pixel and those below it whose discs lie inside the subgrid, at once.
                const uint32_t count = subRows - inner.rowExtent() - si;
                if (uint64_t{count} * inner.size() > room - position) return false;
                for (uint32_t t = 1; t < count; ++t) out.nbrStart[column++] = position + t * inner.size();
                position += inner.writeDown(count, sj * subRows + si, 1 + si * step + sj * colStride, nbrRow, nbrIndex);
                si += count - 1;
            } else if (likePrevious) {
                const uint32_t beside = column - 1 - subRows;
                const uint32_t from = out.nbrStart[beside], count = out.nbrStart[beside + 1] - from;
                if (count > room - position) return false;
                const int32_t* rowFrom = out.nbrRow + (from - base);
                const uint32_t* indexFrom = out.nbrIndex + (from - base);
                for (uint32_t k = 0; k < count; ++k) {
                    nbrRow[k] = static_cast<int32_t>(static_cast<uint32_t>(rowFrom[k]) + subRows);
                    nbrIndex[k] = indexFrom[k] + colStride;
                }
                position += count;
            } else {
                // Column by column of the neighbours, rows rising in each: the
                // subgrid's own order.
                uint32_t listed = 0;
                for (uint32_t tj = tjFirst; tj <= tjLast; ++tj) {
                    const uint32_t w = halfWidth(tj > sj ? tj - sj : sj - tj);
                    const uint32_t first = si - std::min(si, w);
                    const uint32_t count = std::min(subRows - 1, si + w) - first + 1;
                    if (count > room - position - listed) return false;
                    const uint32_t row = tj * subRows + first;
                    const uint32_t pixel = 1 + first * step + tj * colStride;
                    for (uint32_t k = 0; k < count; ++k) {
                        nbrRow[listed + k] = static_cast<int32_t>(row + k);
                        nbrIndex[listed + k] = pixel + k * step;
                    }
                    listed += count;
                }
                position += listed;
            }
        }
    }
    at = position;
    return true;
}

bool shortDiscOf(const NeighbourShape& shape, ShortDisc& out) {
    // The same offsets as the lists' own loops take, through the same
    // half-widths, so that the two cannot differ.
    const Disc disc(shape);
    out.size = 0;
    out.rowExtent = disc.halfWidth(0);
    out.colExtent = disc.colReach;
    if (disc.colReach >= shortDiscEntries) return false;
    for (uint32_t tj = 0; tj <= 2 * disc.colReach; ++tj) {
        const int32_t dj = static_cast<int32_t>(tj) - static_cast<int32_t>(disc.colReach);
        const int32_t w = static_cast<int32_t>(disc.halfWidth(static_cast<uint32_t>(dj < 0 ? -dj : dj)));
        if (out.size + 2 * static_cast<uint32_t>(w) + 1 >= shortDiscEntries) return false;
        for (int32_t di = -w; di <= w; ++di) {
            out.rowOffset[out.size] = di;
            out.colOffset[out.size] = dj;
            ++out.size;
        }
    }
    return true;
}

bool buildNeighbours(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out) {
    uint32_t position = 0;
    if (!buildNeighbourColumns(grid, shape, out, 0, shape.subCols, position, shape.entries)) return false;
    out.nbrStart[shape.subCount] = position;
    return position == shape.entries;
}

}  // namespace tolvanik
