// The weight kernel: one weight per listed (subgrid pixel, neighbour) pair, written as a compressed-column matrix.
#pragma once

#include <cstdint>

namespace tolvanik {

// Read-only views owned by the caller. Every length field is the true length
// of its array: the kernel never reads past one, whatever the other fields say.
struct WeightInputs {
    const double* image;        // pixelCount doubles, column-major
    int32_t imageRows;          // M, the divisor of all pixel-index arithmetic
    int32_t pixelCount;         // M * N; no pixel is read when it is not positive
    const double* subgrid;      // subCount one-based centre pixels
    int32_t subCount;           // columns of the result
    const uint32_t* nbrStart;   // subCount + 1 zero-based positions
    const uint32_t* nbrIndex;   // one-based neighbour pixels
    uint32_t nbrIndexCount;     // length of nbrIndex
    const int32_t* nbrRow;      // zero-based output rows, parallel to nbrIndex
    uint32_t nbrRowCount;       // length of nbrRow
    double unitDist2;           // at or below this squared distance the weight is 1
    double sigmaDist;
    double sigmaInt;
};

// The arrays of the host's matrix; Index is the host's sparse index type.
template <typename Index>
struct WeightOutput {
    Index* colStart;    // subCount + 1 entries (none when subCount < 0)
    Index* rowIndex;    // capacity entries
    double* value;      // capacity entries
    uint32_t capacity;
};

// Called once for each column whose centre lies outside the image.
struct WarningHook {
    void (*print)(void* context, const char* text);
    void* context;
};

extern const char* const outsideImageWarning;

// Fills out from in. Columns are left in strictly increasing row order, with
// repeated rows merged into one entry holding their sum, so the result is
// always a well-formed sparse matrix.
template <typename Index>
void buildWeights(const WeightInputs& in, const WeightOutput<Index>& out, WarningHook warn);

// Instantiated in the library for every standard integer type a host may use.
#define TOLVANIK_EACH_INDEX_TYPE(X) \
    X(int) X(unsigned) X(long) X(unsigned long) X(long long) X(unsigned long long)
#define TOLVANIK_DECLARE(T) \
    extern template void buildWeights<T>(const WeightInputs&, const WeightOutput<T>&, WarningHook);
TOLVANIK_EACH_INDEX_TYPE(TOLVANIK_DECLARE)
#undef TOLVANIK_DECLARE

}  // namespace tolvanik
