// The benchmark workload: a 1024 x 1024 image, a subgrid of every 2nd pixel, disc neighbourhoods of radius 5.
#include "workload.h"

#include <algorithm>
#include <cmath>
#include <random>

// The pointers borrow the vectors of this Workload, so it must outlive the returned struct, and
// none of its vectors may be resized while the struct is in use.
tolvanik::WeightInputs Workload::inputs() const {
    tolvanik::WeightInputs in{};
    in.image = image.data();
    in.imageRows = rows;
    in.pixelCount = rows * cols;
    in.subgrid = subgrid.data();
    in.subCount = static_cast<int32_t>(subgrid.size());
    in.nbrStart = nbrStart.data();
    in.nbrIndex = nbrIndex.data();
    in.nbrIndexCount = static_cast<uint32_t>(nbrIndex.size());
    in.nbrRow = nbrRow.data();
    in.nbrRowCount = static_cast<uint32_t>(nbrRow.size());
    in.unitDist2 = unitDist2;
    in.sigmaDist = sigmaDist;
    in.sigmaInt = sigmaInt;
    return in;
}

Workload makeWorkload(const std::string& kind, int32_t size, int32_t step, double radius) {
    Workload w;
    w.kind = kind;
    w.rows = w.cols = size;

    // Smooth structure, an edge, and noise, scaled to [0, 1].
    std::mt19937_64 random(12345);
    // With the seed fixed and the noise drawn before any rounding, every kind of one size starts
    // from the same image.
    std::normal_distribution<double> noise(0.0, 0.03);
    w.image.resize(static_cast<size_t>(size) * size);
    for (int32_t c = 0; c < size; ++c) {
        for (int32_t r = 0; r < size; ++r) {
            const double x = c / double(size), y = r / double(size);
            const double v = 0.5 + 0.3 * std::sin(6 * x) * std::cos(4 * y) + 0.15 * (x > 0.5) + noise(random);
            w.image[r + static_cast<size_t>(c) * size] = std::min(1.0, std::max(0.0, v));
        }
    }
    // Rounding to 256 levels makes exact repeats of a value common, which the continuous noise
    // hardly ever gives.
    if (kind == "quantised") {
        for (double& v : w.image) v = std::round(v * 255) / 255;
    }

    // The division rounds up so that a last partial step keeps its pixel: size 5 with step 2 gives
    // 3, for pixels 0, 2 and 4.
    const int32_t subRows = (size + step - 1) / step, subCols = subRows;
    for (int32_t j = 0; j < subCols; ++j) {
        // Subgrid entries are one-based, column-major pixel numbers: i = 1, j = 1 with step 2 and
        // size 1024 gives 1 + 2 + 2048 = 2051.
        for (int32_t i = 0; i < subRows; ++i) w.subgrid.push_back(1.0 + i * step + double(j) * step * size);
    }
    // The radius counts subgrid steps, not pixels: radius 5 with step 2 reaches 10 pixels.
    // Dropping the fraction loses nothing, as whole offsets beyond it lie outside the disc.
    const int32_t reach = static_cast<int32_t>(radius);
    w.nbrStart.push_back(0);
    for (int32_t j = 0; j < subCols; ++j) {
        for (int32_t i = 0; i < subRows; ++i) {
            // Columns run outside rows, so s rises strictly within each list.
            for (int32_t dj = -reach; dj <= reach; ++dj) {
                for (int32_t di = -reach; di <= reach; ++di) {
                    const int32_t ni = i + di, nj = j + dj;
                    if (di * di + dj * dj > radius * radius || ni < 0 || nj < 0 || ni >= subRows || nj >= subCols) {
                        continue;
                    }
                    const int32_t s = ni + nj * subRows;
                    w.nbrIndex.push_back(static_cast<uint32_t>(w.subgrid[s]));
                    w.nbrRow.push_back(s);
                }
            }
            w.nbrStart.push_back(static_cast<uint32_t>(w.nbrIndex.size()));
        }
    }
    // For "unit" the threshold exceeds any squared distance in a 1024 image (about 2.1 million),
    // so no Gaussian entry remains. Otherwise, at step 2, the nearest neighbour has distance 4 >
    // 2, and only the pixel itself falls under it.
    w.unitDist2 = kind == "unit" ? 1e9 : 2;
    w.sigmaDist = 4;
    w.sigmaInt = 0.1;
    return w;
}

std::vector<double> gaussianExponents(const Workload& w) {
    std::vector<double> x;
    const double recipDist = 1.0 / (w.sigmaDist * w.sigmaDist), recipInt = 1.0 / (w.sigmaInt * w.sigmaInt);
    for (size_t j = 0; j < w.subgrid.size(); ++j) {
        const int32_t c = static_cast<int32_t>(w.subgrid[j]) - 1;
        for (uint32_t k = w.nbrStart[j]; k < w.nbrStart[j + 1]; ++k) {
            const int32_t n = static_cast<int32_t>(w.nbrIndex[k]) - 1;
            const int32_t dq = n / w.rows - c / w.rows, dr = n % w.rows - c % w.rows;
            const int32_t d2 = dq * dq + dr * dr;
            if (d2 <= w.unitDist2) continue;
            const double delta = w.image[n] - w.image[c];
            // For example, a neighbour 2 rows away (d2 = 4) whose value differs by 0.1 gives -4/16
            // - 0.01/0.01 = -1.25.
            x.push_back(static_cast<double>(-d2) * recipDist - (delta * delta) * recipInt);
        }
    }
    return x;
}
