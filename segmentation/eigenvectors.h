// The leading eigenvectors of a piece of the graph's normalised matrix D^-1/2 W D^-1/2: exact on a small piece, by Spectra's Lanczos solver on a large one.
#pragma once

#include <cstdint>
#include <vector>

#include "graph_columns.h"
#include "segment_run.h"

namespace tolvanik {

enum class EigenResult {
    done,
    notConverged,  // converged at neither tolerance
    notFinite,     // converged, but with NaN or Inf in the vectors
};

// Pieces of at most this many pixels have their eigenvectors from the whole
// dense matrix: exact, and sooner than an iterative solver there. The tests'
// iterative variant sets it to 0, so that the iterative way goes through the
// same cases.
#ifndef TOLVANIK_EXACT_PIXELS
#define TOLVANIK_EXACT_PIXELS 200
#endif
constexpr uint64_t exactPixels = TOLVANIK_EXACT_PIXELS;

// The k leading eigenvectors (those of the largest eigenvalues, the largest
// first) of D^-1/2 W D^-1/2 restricted to the pixels of active (rising
// pixel numbers, more than k), D the diagonal of degree (of the whole
// graph), into vectors: a row of k values for each pixel of active. The
// normalised matrix is taken from the entries on and below the diagonal.
// The time of the factor, where there is one, is added to factorSeconds.
// run.stop is asked before each of the solver's products or solves; where it
// says stop, Stopped is thrown. The products use up to run.threads threads.
EigenResult leadingEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                                const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors,
                                double& factorSeconds, const SegmentRun& run);

// The same by the exact way at every size: the dense solver for a small
// piece, else Lanczos on solves with a sparse factor, or on the matrix itself.
EigenResult exactEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                              const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors,
                              double& factorSeconds, const SegmentRun& run);

}  // namespace tolvanik
