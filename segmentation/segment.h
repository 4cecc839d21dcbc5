// The segmentation of an image's graph (the sparse affinity matrix of its subgrid, as tolvanik_affinity makes it) into labels, on plain arrays: no host header.
#pragma once

#include <cstdint>

#include "segment_run.h"

namespace tolvanik {

// The graph as the compressed columns of a symmetric matrix W over the
// subRows x subCols subgrid pixels, numbered down the subgrid's columns:
// colStart has n + 1 entries, each column's rows rise, and each pixel's
// self-weight is on the diagonal.
template <typename Index>
struct SegmentGraph {
    const Index* colStart;
    const Index* rowIndex;
    const double* value;
    uint64_t subRows;
    uint64_t subCols;
};

template <typename Index>
struct SegmentInputs {
    SegmentGraph<Index> graph;
    uint32_t segments;  // at least 2
    // The most threads the segmentation's own steps use (products, solves,
    // k-means); the labels are the same bits for every count. 0 is taken as 1.
    uint32_t threads = 1;
    // Asked whether to stop, on the caller's thread only, all through every
    // step: between the chunks of the threaded loops, every 65536 columns of
    // the passes on one thread, before each of the eigensolvers' products;
    // not within the sparse factor of a piece of at most 12000 pixels.
    StopHook stop{};
    ProgressHook progress{};
    // The eigenvectors by an exact way at every size (the dense solver, or
    // Lanczos with a sparse factor or on the matrix), however long it takes:
    // the reference that the benchmark measures the cut of the usual way against.
    bool exact = false;
};

enum class SegmentResult {
    done,
    fewSegments,     // segments is below 2
    malformedGraph,  // the column starts or rows do not make a matrix of subRows x subCols columns
    fewPixels,       // fewer subgrid pixels than segments; count is the pixels
    nanWeights,      // count is the columns whose weights do not sum to a number
    negativeWeights, // count is the columns with a weight below 0
    fewJoined,       // fewer pixels joined to others than segments; count is those joined
    notConverged,    // the eigensolver converged at neither of its tolerances
    notFinite,       // it said it converged, but its vectors are not all numbers
    outOfMemory,
    stopped,  // in.stop said stop; the labels are unfinished
};

// The time of each step, in seconds.
struct SegmentSeconds {
    double pieces = 0;        // degrees, the pixels set aside, the graph's pieces
    double eigenvectors = 0;  // the normalised matrices and their leading eigenvectors
    double factor = 0;        // the part of eigenvectors spent on the shifted matrices' factors
    double clustering = 0;    // k-means, and the labels of the pixels set aside
};

struct SegmentOutput {
    int32_t* labels;  // n entries: the segment of each pixel, numbered from 1 without gaps
    uint64_t count = 0;
    uint32_t segmentsMade = 0;  // fewer than asked where specks or pieces joined others
    SegmentSeconds seconds;
};

// The segmentation of the graph into in.segments segments (fewer where the
// graph cannot give so many that are not specks): the graph's pieces first
// (the components joined by weights of at least pieceFloor), which are never
// split between segments where there are no more pieces than segments; within
// a piece given several segments, the leading eigenvectors of its
// D^-1/2 W D^-1/2, rows scaled to unit length, clustered by k-means from a
// fixed start, so that the same graph gives the same labels every run. Pixels
// that nothing joins, groups nearly cut off and pieces far smaller than an
// even share, and segments that k-means makes of specks, are set aside and
// take the segment that they are most joined to (a group or a piece as a
// whole).
template <typename Index>
SegmentResult segmentGraph(const SegmentInputs<Index>& in, SegmentOutput& out);

// Weights below this join no pieces: beside a self-weight of 1 they move the
// eigenvalues by less than the gaps between the leading ones.
constexpr double pieceFloor = 1e-8;

#define TOLVANIK_EACH_SEGMENT_INDEX(X) X(int32_t) X(uint32_t) X(int64_t) X(uint64_t)
#define TOLVANIK_DECLARE(T) extern template SegmentResult segmentGraph<T>(const SegmentInputs<T>&, SegmentOutput&);
TOLVANIK_EACH_SEGMENT_INDEX(TOLVANIK_DECLARE)
#undef TOLVANIK_DECLARE

}  // namespace tolvanik
