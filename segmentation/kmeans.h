// Lloyd's k-means on the rows of a small dense array, from a start that depends on the rows alone.
#pragma once

#include <cstdint>
#include <vector>

#include "eigenvectors.h"

namespace tolvanik {

// The cluster (1 to k) of each of the m rows of x (m x k values, row after
// row; m at least 1). The first centre is the row nearest the rows' mean, each
// next one the row farthest from the centres chosen, the first of equals each
// time; then at most 100 rounds of assignment to the nearest centre and of
// centres moved to their rows' mean, until no row changes its cluster.
// run.stop is asked between the chunks of rows of each pass (the start's
// searches and every round), on the caller's thread; where it says stop,
// Stopped is thrown.
std::vector<uint32_t> kmeansRows(const std::vector<double>& x, uint64_t m, uint32_t k, const SegmentRun& run);

}  // namespace tolvanik
