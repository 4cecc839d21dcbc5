// A run of consecutive subgrid columns of the neighbour lists, so that several threads can each write their own run of one set of lists.
#pragma once

#include <cstdint>

#include "neighbours.h"

namespace tolvanik {

// The entries of the lists of the subgrid columns before subCol (each
// subgrid column holds subRows lists), as shapeOfNeighbours counts them:
// where the run that starts there writes its first entry.
uint32_t neighbourEntriesBefore(const NeighbourShape& shape, uint32_t subCol);

// The subgrid pixels and lists of subgrid columns firstCol up to, not
// including, endCol, into out's arrays as the run's own: out.subgrid[0] and
// out.nbrStart[0] are its first list's, out.nbrIndex[0] and out.nbrRow[0] its
// entry at, and the starts it writes count from at on. Held to end at room
// (room - at entries of room); at is left after the run's last entry. Writes
// no closing start. False where the lists would pass room.
bool buildNeighbourColumns(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out,
                           uint32_t firstCol, uint32_t endCol, uint32_t& at, uint32_t room);

// A disc of fewer than this many offsets is short: its lists are so short
// that what a list costs besides its entries shows.
constexpr uint32_t shortDiscEntries = 16;

// The disc that shape carries as offsets from its centre, in list order
// (neighbour columns rising, rows rising in each), as far as the subgrid's
// extents reach. The list of subgrid pixel (si, sj) is exactly the offsets
// that stay inside the subgrid, in this order; those whose disc lies wholly
// inside it (rowExtent <= si < subRows - rowExtent, and the same for columns)
// take every offset.
struct ShortDisc {
    uint32_t size;
    uint32_t rowExtent, colExtent;   // the largest row and column offset
    int32_t rowOffset[shortDiscEntries];
    int32_t colOffset[shortDiscEntries];
};

// The disc of shape where it is short; false, with disc unfinished, otherwise.
bool shortDiscOf(const NeighbourShape& shape, ShortDisc& disc);

}  // namespace tolvanik
