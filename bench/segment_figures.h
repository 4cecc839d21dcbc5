// What the segmentation's benchmark table computes besides the segmentation: the normalized cut of labels on a graph, and a photograph smoothly enlarged.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvanik {

// The normalized cut of labels (numbered from 1) on the graph of compressed
// columns: the sum over segments of the weight from the segment's pixels to
// all others over the segment's volume (the sum of its pixels' degrees,
// self-weights included). Lower is better; 0 for a single segment.
double normalizedCut(const int64_t* colStart, const int64_t* rowIndex, const double* value, uint64_t n,
                     const int32_t* labels);

// An image of rows x cols (down its columns) resampled by bicubic convolution
// (Keys' kernel, a = -1/2) to outRows x outCols: pixel centres matched, so
// that output (o + 1/2) sits at input (o + 1/2) in / out; the border repeated
// outwards; the values held on [0, 1], as the kernel overshoots at sharp edges.
// Rows first, then columns. The same size gives the image back.
std::vector<double> enlargedBicubic(const std::vector<double>& image, uint32_t rows, uint32_t cols, uint32_t outRows,
                                    uint32_t outCols);

}  // namespace tolvanik
