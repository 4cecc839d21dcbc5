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
    factorOverLimit,  // declined: the factor over its limits (only where the caller allows it)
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

// The most entries of a factor, 0.6 GB with their rows: a fixed number, not
// the memory free at the time, so that the same graph gives the same labels
// on any machine and in any state.
constexpr uint64_t factorEntries = 50000000;

// The most work of a sparse factor, the sum over its columns of their
// squared counts of entries below the diagonal, known from its pattern
// before it is made: about 0.1 s of the factor here, during which the stop
// cannot be asked. A fixed number, not a time, so that the same graph gives
// the same labels on any machine.
constexpr uint64_t factorWorkLimit = 400000000;

// That work of a factor from its columns' counts.
uint64_t factorWork(const int* counts, uint64_t columns);

// The same by the exact way at every size: the dense solver for a small
// piece, else Lanczos on solves with a sparse factor, or on the matrix
// itself where the factor is over its limits (its entries, or, but where
// run.exact, its work). Where mayDecline, a factor over them is not made
// and factorOverLimit is returned instead, for the caller to take the levels.
EigenResult exactEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                              const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors,
                              double& factorSeconds, const SegmentRun& run, bool mayDecline);

}  // namespace tolvanik
