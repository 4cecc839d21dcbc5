// The leading eigenvectors of a large piece of the graph by levels: exact on a coarse graph of the piece, then carried to each finer level and refined there by a block eigensolver, in time linear in the pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "eigenvectors.h"

namespace tolvanik {

// Pieces of more pixels than this take the levels; smaller ones, and the
// coarsest level, the exact way. Set at build time to test the levels on
// small pieces.
#ifndef TOLVANIK_MULTILEVEL_PIXELS
#define TOLVANIK_MULTILEVEL_PIXELS 12000
#endif
constexpr uint64_t multilevelPixels = TOLVANIK_MULTILEVEL_PIXELS;

// As leadingEigenvectors, for a piece of pixels on the subgrid of
// graph.subRows rows. Each coarser level joins the pixels of each 2 x 2
// square of the level below into one, with the weights between squares and
// the degrees summed (so that a labelling of the coarse level has the
// normalized cut of the same labelling of the finer one), until a level has
// at most multilevelPixels pixels; its eigenvectors are exact. Each finer
// level starts from those of the level above, the same value on each square,
// and refines them by LOBPCG on its own normalised matrix, a few more vectors
// than asked for, until their residuals are small or a fixed number of
// iterations have passed. Every sum runs in chunks of a fixed number of
// pixels, in the same order, so that the vectors have the same bits for
// every thread count. Where the coarsest level's factor would be over its
// limits (see exactEigenvectors), one more level is made and tried instead;
// overLimit says that the piece's own factor was, so that a piece of at most
// multilevelPixels pixels takes at least one coarser level.
EigenResult multilevelEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                                   const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors,
                                   double& factorSeconds, const SegmentRun& run, bool overLimit);

}  // namespace tolvanik
