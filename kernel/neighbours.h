// The neighbour lists of a regular subgrid of an image, in the compressed-column form that buildWeights reads.
#pragma once

#include <cstdint>

namespace tolvanik {

// Every step-th pixel of an imageRows-by-imageCols image in each direction,
// from pixel (1, 1); the neighbours of a subgrid pixel are the subgrid pixels
// within radius lattice steps of it, itself included.
struct NeighbourGrid {
    uint32_t imageRows;  // at least 1, and imageRows * imageCols below 2^31
    uint32_t imageCols;  // at least 1
    uint32_t step;       // at least 1; every step beyond both dimensions gives the same subgrid
    double radius;       // finite and at least 0
};

// The sizes of the outputs, counted before anything is made.
struct NeighbourShape {
    uint32_t subRows;
    uint32_t subCols;
    uint32_t subCount;  // subRows * subCols, below 2^31
    uint32_t entries;   // listed pairs, at least subCount
};

// The largest number of entries that the lists can hold: their positions are uint32.
constexpr uint64_t maxNeighbourEntries = 0xffffffffu;

// Counts the outputs of grid exactly, without allocating and in time that
// does not grow with the radius once the lists are too long. Returns false
// when the lists would hold more than maxNeighbourEntries entries.
bool shapeOfNeighbours(const NeighbourGrid& grid, NeighbourShape& shape);

// The caller's arrays, of exactly the lengths that shape gives.
struct NeighbourOutput {
    double* subgrid;     // subCount one-based pixel indices, column by column
    uint32_t* nbrIndex;  // entries one-based pixel indices
    uint32_t* nbrStart;  // subCount + 1 zero-based positions
    int32_t* nbrRow;     // entries zero-based subgrid positions, rising within each column
};

// Fills out, whose lengths are those of shape from shapeOfNeighbours (grid).
void buildNeighbours(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out);

}  // namespace tolvanik
