// Lloyd's k-means on the rows of the eigenvectors, deterministic: the same rows give the same clusters in any process and for any thread count.
#include "kmeans.h"

#include <algorithm>

#include "parallel_chunks.h"

namespace tolvanik {

namespace {

// Rows per chunk of work. Sums over the rows are taken chunk by chunk and the
// chunks' sums added in chunk order, so the chunk size, not the thread count,
// decides their bits; a piece of at most this many rows sums as one run.
constexpr uint64_t chunkRows = 16384;

double squaredDistance(const double* a, const double* b, uint32_t k) {
    double sum = 0;
    for (uint32_t j = 0; j < k; ++j) {
        double d = a[j] - b[j];
        sum += d * d;
    }
    return sum;
}

// A count of 8-byte values rounded up to whole 64-byte lines, and a line more.
uint64_t padded(uint64_t values) { return (values + 7) / 8 * 8 + 8; }

// The first row of the least (or, with farthest, the largest) value over the
// rows; each chunk's own, then the chunks' in order, which finds the row that
// one pass would.
struct Extreme {
    double value = 0;
    uint64_t row = 0;
};

template <typename Value>
uint64_t firstExtreme(const SegmentRun& run, uint64_t m, bool farthest, const Value& value) {
    const uint64_t chunks = (m + chunkRows - 1) / chunkRows;
    std::vector<Extreme> best(chunks);
    forChunks(run, m, chunkRows, [&](uint64_t begin, uint64_t end, uint64_t c) {
        Extreme e{value(begin), begin};
        for (uint64_t i = begin + 1; i < end; ++i) {
            double v = value(i);
            if (farthest ? v > e.value : v < e.value) e = {v, i};
        }
        best[c] = e;
    });
    Extreme e = best[0];
    for (uint64_t c = 1; c < chunks; ++c) {
        if (farthest ? best[c].value > e.value : best[c].value < e.value) e = best[c];
    }
    return e.row;
}

// What the assignment of a chunk's rows reads and writes.
struct Assignment {
    const double* x;
    uint32_t k;
    const double* across;         // the centres by coordinate: k values for each of the k coordinates
    const double* lengths;        // |x|^2 of each row
    const double* centreLengths;  // |c|^2 of each centre
    uint32_t* labels;
    double* partial;  // each chunk's sums, sumsStride apart
    uint64_t* partialSizes;
    double* dots;  // each chunk's room for a row's dot products
    uint64_t sumsStride, kStride;
};

// The rows [begin, end) each to its nearest centre (the first of equals), and
// the chunk's sums of its rows by their new cluster; the rows that changed
// cluster. K is k where the compiler may unroll the loops over it (the same
// operations in the same order as for K = 0, k known only at run time).
template <uint32_t K>
uint64_t assignRows(const Assignment& a, uint64_t begin, uint64_t end, uint64_t chunk) {
    const uint32_t k = K != 0 ? K : a.k;
    double* sums = &a.partial[chunk * a.sumsStride];
    uint64_t* counts = &a.partialSizes[chunk * a.kStride];
    std::fill_n(sums, uint64_t(k) * k, 0.0);
    std::fill_n(counts, k, 0);
    double fixedDot[K != 0 ? K : 1];
    double* dot = K != 0 ? fixedDot : &a.dots[chunk * a.kStride];
    uint64_t changed = 0;
    for (uint64_t i = begin; i < end; ++i) {
        const double* row = &a.x[i * k];
        for (uint32_t c = 0; c < k; ++c) dot[c] = 0;
        for (uint32_t j = 0; j < k; ++j) {
            const double v = row[j];
            const double* centre = &a.across[uint64_t(j) * k];
            for (uint32_t c = 0; c < k; ++c) dot[c] += v * centre[c];
        }
        // Without branches: which centre is nearest is a draw that no
        // branch predictor foresees.
        uint32_t chosen = 0;
        double least = (a.lengths[i] - 2 * dot[0]) + a.centreLengths[0];
        for (uint32_t c = 1; c < k; ++c) {
            const double d = (a.lengths[i] - 2 * dot[c]) + a.centreLengths[c];
            const bool nearer = d < least;
            least = nearer ? d : least;
            chosen = nearer ? c : chosen;
        }
        changed += a.labels[i] != chosen + 1;
        a.labels[i] = chosen + 1;
        ++counts[chosen];
        double* sum = &sums[uint64_t(chosen) * k];
        for (uint32_t j = 0; j < k; ++j) sum[j] += row[j];
    }
    return changed;
}

using AssignRows = uint64_t (*)(const Assignment&, uint64_t, uint64_t, uint64_t);

// The assignment for k: unrolled for the counts of segments most asked for.
AssignRows assignRowsFor(uint32_t k) {
    static constexpr AssignRows unrolled[] = {
        assignRows<0>,  assignRows<0>,  assignRows<2>,  assignRows<3>,  assignRows<4>,  assignRows<5>,
        assignRows<6>,  assignRows<7>,  assignRows<8>,  assignRows<9>,  assignRows<10>, assignRows<11>,
        assignRows<12>, assignRows<13>, assignRows<14>, assignRows<15>, assignRows<16>};
    return k < sizeof unrolled / sizeof unrolled[0] ? unrolled[k] : assignRows<0>;
}

}  // namespace

std::vector<uint32_t> kmeansRows(const std::vector<double>& x, uint64_t m, uint32_t k, const SegmentRun& run) {
    const uint64_t kk = uint64_t(k) * k;
    const uint64_t chunks = (m + chunkRows - 1) / chunkRows;
    // Each chunk's sums (k of them per cluster, then the mean's k), counts and
    // room for a row's dot products (the work of a chunk must not allocate),
    // each chunk's on cache lines of its own: threads that wrote beside each
    // other's would pass the lines back and forth at every row.
    const uint64_t sumsStride = padded(kk), kStride = padded(k);
    std::vector<double> partial(chunks * sumsStride), dots(chunks * kStride);
    std::vector<uint64_t> partialSizes(chunks * kStride);

    forChunks(run, m, chunkRows, [&](uint64_t begin, uint64_t end, uint64_t c) {
        double* sum = &partial[c * sumsStride];
        std::fill_n(sum, k, 0.0);
        for (uint64_t i = begin; i < end; ++i) {
            for (uint32_t j = 0; j < k; ++j) sum[j] += x[i * k + j];
        }
    });
    std::vector<double> mean(k, 0.0);
    for (uint64_t c = 0; c < chunks; ++c) {
        for (uint32_t j = 0; j < k; ++j) mean[j] += partial[c * sumsStride + j];
    }
    for (uint32_t j = 0; j < k; ++j) mean[j] /= double(m);
    const uint64_t middle =
        firstExtreme(run, m, false, [&](uint64_t i) { return squaredDistance(&x[i * k], mean.data(), k); });

    // Rows far apart as the start: a start that depends on the rows alone, not
    // on a random draw, gives the same clusters every run.
    std::vector<double> centres(kk);
    std::copy_n(&x[middle * k], k, &centres[0]);
    std::vector<double> nearest(m);
    forChunks(run, m, chunkRows, [&](uint64_t begin, uint64_t end, uint64_t) {
        for (uint64_t i = begin; i < end; ++i) nearest[i] = squaredDistance(&x[i * k], &centres[0], k);
    });
    for (uint32_t c = 1; c < k; ++c) {
        const uint64_t far = firstExtreme(run, m, true, [&](uint64_t i) { return nearest[i]; });
        const double* centre = &centres[uint64_t(c) * k];
        std::copy_n(&x[far * k], k, &centres[uint64_t(c) * k]);
        forChunks(run, m, chunkRows, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t i = begin; i < end; ++i) nearest[i] = std::min(nearest[i], squaredDistance(&x[i * k], centre, k));
        });
    }

    // Distances as |x|^2 - 2 x.c + |c|^2, as the m-file's one product of the
    // rows with the centres gives them, so that near ties fall the same way.
    std::vector<double> lengths(m);
    forChunks(run, m, chunkRows, [&](uint64_t begin, uint64_t end, uint64_t) {
        for (uint64_t i = begin; i < end; ++i) {
            double sum = 0;
            for (uint32_t j = 0; j < k; ++j) sum += x[i * k + j] * x[i * k + j];
            lengths[i] = sum;
        }
    });
    std::vector<uint32_t> labels(m, 0);
    std::vector<double> centreLengths(k), across(kk);
    std::vector<uint64_t> changes(chunks), sizes(k);
    const Assignment assignment{x.data(), k, across.data(), lengths.data(), centreLengths.data(), labels.data(),
                                partial.data(), partialSizes.data(), dots.data(), sumsStride, kStride};
    const AssignRows assign = assignRowsFor(k);
    for (int iteration = 0; iteration < 100; ++iteration) {
        for (uint32_t c = 0; c < k; ++c) {
            double sum = 0;
            for (uint32_t j = 0; j < k; ++j) sum += centres[uint64_t(c) * k + j] * centres[uint64_t(c) * k + j];
            centreLengths[c] = sum;
        }
        // The centres by coordinate, so that a row's k dot products are taken
        // side by side; each still sums its terms in coordinate order.
        for (uint32_t c = 0; c < k; ++c) {
            for (uint32_t j = 0; j < k; ++j) across[uint64_t(j) * k + c] = centres[uint64_t(c) * k + j];
        }
        // The assignment, and each chunk's sums of its rows by their new
        // cluster, in one pass over the rows.
        forChunks(run, m, chunkRows, [&](uint64_t begin, uint64_t end, uint64_t chunk) {
            changes[chunk] = assign(assignment, begin, end, chunk);
        });
        uint64_t changed = 0;
        for (uint64_t c = 0; c < chunks; ++c) changed += changes[c];
        if (changed == 0) break;
        std::vector<double> sums(kk, 0.0);
        std::fill(sizes.begin(), sizes.end(), 0);
        for (uint64_t chunk = 0; chunk < chunks; ++chunk) {
            for (uint64_t e = 0; e < kk; ++e) sums[e] += partial[chunk * sumsStride + e];
            for (uint32_t c = 0; c < k; ++c) sizes[c] += partialSizes[chunk * kStride + c];
        }
        // A centre that lost all its rows stays where it was.
        for (uint32_t c = 0; c < k; ++c) {
            if (sizes[c] == 0) continue;
            for (uint32_t j = 0; j < k; ++j) centres[uint64_t(c) * k + j] = sums[uint64_t(c) * k + j] / double(sizes[c]);
        }
    }
    return labels;
}

}  // namespace tolvanik
