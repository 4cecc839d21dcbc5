// The graph's pieces (its components, joined by weights of at least a floor) and how the segments are shared among them.
#pragma once

#include <cstdint>
#include <vector>

#include "graph_columns.h"
#include "segment_run.h"

namespace tolvanik {

constexpr uint32_t noPiece = UINT32_MAX;

// Each pass over the graph below asks stop every askColumns columns, on the
// caller's thread, and throws Stopped where it says stop.

// The piece of each pixel (noPiece for those not joined), numbered from 0 in
// the order of each piece's first pixel, and how many there are.
std::vector<uint32_t> graphPieces(const GraphColumns& graph, const std::vector<char>& joined, double floor,
                                  uint32_t& count, const StopHook& stop);

// The groups of fewer than groupLimit joined pixels whose weights to all
// other pixels sum to less than 1/100 of their volume (the sum of their
// degrees), as for a single pixel that nothing joins: the group of each pixel
// (noPiece for the others), numbered from 0, and how many there are.
// Candidates are the pieces at the floors 1e-1, 1e-2, 1e-3, 1e-4 and 1e-6 in
// turn: the pixels of such a group hold together by weights far above those
// that join them to the rest; a pixel's group is the one of the lowest floor
// that sets it aside, the largest it is in.
std::vector<uint32_t> nearlyCutOff(const GraphColumns& graph, const std::vector<char>& joined,
                                   const std::vector<double>& degree, uint64_t groupLimit, uint32_t& count,
                                   const StopHook& stop);

// Where there are more pieces than segments, the smallest piece (the first
// of equals) joins the one it has the largest sum of weights to (weights
// below the floor count here), or, joined to none, the smallest other piece,
// until there are as many as segments; the result gives each piece the
// number of the group it is now in, numbered from 0 in the order of each
// group's first piece. sizes are the pieces' pixels.
std::vector<uint32_t> mergedPieces(const GraphColumns& graph, const std::vector<uint32_t>& piece,
                                   const std::vector<uint64_t>& sizes, uint32_t segments, const StopHook& stop);

// The segments of each of the pieces where there are fewer pieces than
// segments: one each, then each further segment to the piece with the most
// pixels for each segment it would have (by D'Hondt's rule, the first of
// equals), but never more segments than a piece has pixels.
std::vector<uint32_t> sharedSegments(const std::vector<uint64_t>& sizes, uint32_t segments);

}  // namespace tolvanik
