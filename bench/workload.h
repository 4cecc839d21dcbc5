// The benchmark workload: a 1024 x 1024 image, a subgrid of every 2nd pixel, disc neighbourhoods of radius 5.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "weights.h"

struct Workload {
    std::string kind;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<double> image;
    std::vector<double> subgrid;
    std::vector<uint32_t> nbrStart;
    std::vector<uint32_t> nbrIndex;
    std::vector<int32_t> nbrRow;
    double unitDist2 = 0;
    double sigmaDist = 0;
    double sigmaInt = 0;

    uint32_t entries() const { return nbrStart.back(); }
    tolvanik::WeightInputs inputs() const;
};

// kind is "continuous", "quantised" or "unit".
Workload makeWorkload(const std::string& kind, int32_t size = 1024, int32_t step = 2, double radius = 5);

// The exponents of the Gaussian entries, in the order the kernel meets them.
std::vector<double> gaussianExponents(const Workload& w);
