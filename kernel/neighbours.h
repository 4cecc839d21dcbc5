// The neighbour lists of a regular subgrid of an image, in the compressed-column form that buildWeights reads.
#pragma once

#include <cstdint>

namespace tolvanik {

// Every step-th pixel of an imageRows-by-imageCols image in each direction,
// from pixel (1, 1); the neighbours of a subgrid pixel are the subgrid pixels
// within radius lattice steps of it, itself included: those di rows and dj
// columns of the subgrid away with di^2 + dj^2 <= radius^2, decided exactly
// (the square of the given double, not a rounded one), so that the lists are
// the same on every platform, C library and floating-point environment.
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
    // The disc as counted: the whole part of radius^2, exactly, at most
    // UINT64_MAX. The fill takes it from here, so that what it lists is what
    // was counted, whatever happened in between.
    uint64_t radius2Floor;
    // The largest di^2 + dj^2 of the listed pairs, in subgrid steps (below
    // 2^63): times step^2 it is the largest squared pixel distance that the
    // weights will be given.
    uint64_t farthest2;
};

// The largest number of entries that the lists can hold: tolvanik takes
// arrays of fewer than 2^31 elements, so longer lists would be of no use.
constexpr uint64_t maxNeighbourEntries = 0x7fffffffu;

// The whole part of x^2, exactly, for a finite x (UINT64_MAX where it is
// larger): from the bits of x, by integer arithmetic alone.
uint64_t floorOfSquare(double x);

// The whole part of the square root of n, exactly.
uint32_t wholeSquareRoot(uint64_t n);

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

// Fills out, whose lengths are those of shape from shapeOfNeighbours (grid),
// with the disc that shape carries. Writes no entry past shape.entries: it
// returns false, with the lists unfinished, where they would have held more
// (or fewer) than that; true once every list is written.
bool buildNeighbours(const NeighbourGrid& grid, const NeighbourShape& shape, const NeighbourOutput& out);

}  // namespace tolvanik
