// Fuzzes the weight kernel with arbitrary records whose length fields match the buffers it gets.
// The reference formulas, like the kernel, round every product on its own.
#include "no_contraction.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_input.h"
#include "weights.h"

namespace {

void noWarning(void* count, const char*) { ++*static_cast<int*>(count); }

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The weights of well-formed records straight from their definition.
double plainWeight(const tolvanik::WeightInputs& in, uint32_t centre, uint32_t nbr) {
    const int32_t m = in.imageRows;
    const int64_t dq = int64_t(nbr / m) - int64_t(centre / m), dr = int64_t(nbr % m) - int64_t(centre % m);
    const int64_t d2 = dq * dq + dr * dr;
    if (static_cast<double>(d2) <= in.unitDist2) return 1.0;
    const double delta = in.image[nbr] - in.image[centre];
    return std::exp(static_cast<double>(-d2) * (1.0 / (in.sigmaDist * in.sigmaDist)) -
                    (delta * delta) * (1.0 / (in.sigmaInt * in.sigmaInt)));
}

template <typename Index>
void check(FuzzInput& input, const tolvanik::WeightInputs& in, bool wellFormed) {
    const uint32_t capacity = input.upTo(256);
    std::vector<Index> colStart(in.subCount + 1), rowIndex(capacity);
    std::vector<double> value(capacity);
    int warnings = 0;
    tolvanik::buildWeights(in, tolvanik::WeightOutput<Index>{colStart.data(), rowIndex.data(), value.data(), capacity},
                           tolvanik::WarningHook{noWarning, &warnings});

    // Always a well-formed matrix of order subCount, whatever the records held.
    if (colStart[0] != 0) std::abort();
    for (int32_t j = 0; j < in.subCount; ++j) {
        if (colStart[j + 1] < colStart[j]) std::abort();
        for (Index k = colStart[j] + 1; k < colStart[j + 1]; ++k) {
            if (!(rowIndex[k - 1] < rowIndex[k])) std::abort();
        }
    }
    if (static_cast<uint64_t>(colStart[in.subCount]) > capacity) std::abort();
    if (!wellFormed || in.nbrStart[in.subCount] - in.nbrStart[0] > capacity) return;

    // Each column as the host's sparse constructor makes it: rows in order,
    // and the weights of a repeated row added in the order they were listed.
    for (int32_t j = 0; j < in.subCount; ++j) {
        const uint32_t centre = static_cast<uint32_t>(in.subgrid[j]) - 1;
        std::map<int32_t, double> sums;
        for (uint32_t k = in.nbrStart[j]; k < in.nbrStart[j + 1]; ++k) {
            const double w = plainWeight(in, centre, in.nbrIndex[k] - 1);
            const auto at = sums.find(in.nbrRow[k]);
            if (at == sums.end()) {
                sums.emplace(in.nbrRow[k], w);
            } else {
                at->second += w;
            }
        }
        if (static_cast<size_t>(colStart[j + 1] - colStart[j]) != sums.size()) std::abort();
        Index out = colStart[j];
        for (const auto& entry : sums) {
            if (rowIndex[out] != static_cast<Index>(entry.first)) std::abort();
            if (!sameBits(value[out], entry.second)) std::abort();
            ++out;
        }
    }
    if (warnings != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.take<uint8_t>();

    // Lengths small enough for quick runs; every value otherwise arbitrary.
    const int32_t rows = static_cast<int32_t>(input.upTo(12)) - (mode & 0x80 ? 2 : 0);
    std::vector<double> image(input.upTo(64));
    const int32_t subCount = static_cast<int32_t>(input.upTo(16));
    std::vector<double> subgrid(subCount);
    std::vector<uint32_t> nbrStart(subCount + 1), nbrIndex(input.upTo(128));
    std::vector<int32_t> nbrRow(input.upTo(128));
    const bool tame = mode & 0x40;  // values drawn from the valid ranges

    for (double& v : image) v = tame ? input.take<uint8_t>() / 255.0 : input.take<double>();
    for (double& v : subgrid) {
        v = tame && !image.empty() ? 1 + input.take<uint16_t>() % image.size() : input.take<double>();
    }
    uint32_t position = 0;
    for (uint32_t& s : nbrStart) {
        if (tame) {
            position += input.take<uint8_t>() % 9;
            s = position;
        } else {
            s = input.take<uint32_t>() % 160;
        }
    }
    for (uint32_t& v : nbrIndex) {
        v = tame && !image.empty() ? 1 + input.take<uint16_t>() % image.size() : input.take<uint32_t>();
    }
    for (int32_t& v : nbrRow) v = input.take<int32_t>();

    tolvanik::WeightInputs in{};
    in.image = image.data();
    in.imageRows = rows;
    in.pixelCount = static_cast<int32_t>(image.size());
    in.subgrid = subgrid.data();
    in.subCount = subCount;
    in.nbrStart = nbrStart.data();
    in.nbrIndex = nbrIndex.data();
    in.nbrIndexCount = static_cast<uint32_t>(nbrIndex.size());
    in.nbrRow = nbrRow.data();
    in.nbrRowCount = static_cast<uint32_t>(nbrRow.size());
    in.unitDist2 = tame ? input.take<uint8_t>() % 20 - 2 : input.take<double>();
    in.sigmaDist = tame ? 0.5 + input.take<uint8_t>() % 8 : input.take<double>();
    in.sigmaInt = tame ? 0.05 + input.take<uint8_t>() / 64.0 : input.take<double>();

    // Well-formed: an image of whole columns, every position inside the lists,
    // rows inside the order and not negative. Rows are made so here: strictly
    // increasing, or now and then few and in any order, with repeats.
    bool wellFormed = tame && rows > 0 && !image.empty() && image.size() % rows == 0 &&
                      nbrStart[subCount] <= nbrIndex.size() && nbrStart[subCount] <= nbrRow.size();
    if (wellFormed) {
        for (int32_t j = 0; j < subCount; ++j) {
            int32_t row = -1;
            for (uint32_t k = nbrStart[j]; k < nbrStart[j + 1]; ++k) {
                row += 1 + static_cast<int32_t>(static_cast<uint32_t>(nbrRow[k]) % 3);
                nbrRow[k] = mode & 0x20 ? static_cast<int32_t>(static_cast<uint32_t>(nbrRow[k]) % 4) : row;
            }
        }
    }

    switch (mode & 3) {
        case 0: check<int32_t>(input, in, wellFormed); break;
        case 1: check<int64_t>(input, in, wellFormed); break;
        case 2: check<uint32_t>(input, in, wellFormed); break;
        default: check<uint64_t>(input, in, wellFormed); break;
    }
    return 0;
}
