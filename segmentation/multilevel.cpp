// The leading eigenvectors of a large piece by levels: 2 x 2 squares of pixels joined level after level, the coarsest level's vectors exact, and each finer level's refined by LOBPCG from those of the level above.
#include "multilevel.h"

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "messages.h"
#include "parallel_chunks.h"

namespace tolvanik {

namespace {

// Rows of a block in a chunk: every sum over the pixels is taken chunk by
// chunk, each in pixel order, the chunks' partial sums then in chunk order.
constexpr uint64_t rowChunk = 4096;

constexpr uint32_t none = std::numeric_limits<uint32_t>::max();

// Vectors beyond those asked for: LOBPCG's vectors converge at a rate set by
// the gap between the last of them and the next eigenvalue, which a few more
// widen.
uint32_t blockWidth(uint32_t k) { return k + 2; }

// The refinement on each level ends where every residual of the k vectors
// asked for is below this (the normalised matrix has norm at most 1), or
// after the level's iterations. At 1e-4 the labels of a photograph in
// colour had a tenth more cut than those of exact eigenvectors.
constexpr double residualTolerance = 3e-5;
// Where the iterations end first, residuals up to this are taken (a coarser
// level's vectors, which the finer one refines); beyond it the eigenvectors
// did not converge.
constexpr double acceptedResidual = 1e-3;
constexpr int finerIterations = 12;
constexpr int finestIterations = 40;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How strongly two pixels of a square must be joined to be one pixel of the
// coarser level: their weight at least this times the geometric mean of
// their self-weights.
constexpr double joinStrength = 0.1;

// A level's graph: its weights W as full compressed columns in the level's
// own numbering (on the finest level, the caller's graph read through the
// numbering of the piece), its degrees, and where its pixels lie on its
// lattice.
struct Level {
    uint32_t m = 0;
    uint64_t latticeRows = 0;
    std::vector<uint64_t> position;  // column * latticeRows + row, rising (several pixels may share one)
    std::vector<uint64_t> start;
    std::vector<uint32_t> row;
    std::vector<double> value;
    std::vector<double> mass;   // the degrees of the finest level, summed over each square
    std::vector<double> scale;  // 1 / sqrt(mass)
    std::vector<uint32_t> parent;  // the pixel of the next coarser level that each pixel is in
    // The pixels of the finer level in each pixel of this one, rising: those
    // of pixel p from first[p] to first[p + 1].
    std::vector<uint64_t> first;
    std::vector<uint32_t> members;
    std::vector<double> diagonal;  // of the preconditioner's (1 + shift) I - A
};

// What a level's products read: its columns, on the finest level through the
// piece's numbering.
struct LevelMatrix {
    const uint64_t* start;
    const uint32_t* row;
    const double* value;
    const uint32_t* column;  // the graph's column of each pixel, or null where the level's own
    const uint32_t* local;   // the pixel of each of the graph's rows (none outside the piece), or null
    const double* scale;
    uint32_t m;
};

LevelMatrix finestMatrix(const GraphColumns& graph, const std::vector<uint32_t>& active,
                         const std::vector<uint32_t>& local, const Level& level) {
    return LevelMatrix{graph.start.data(), graph.row.data(), graph.value, active.data(), local.data(),
                       level.scale.data(), level.m};
}

LevelMatrix coarseMatrix(const Level& level) {
    return LevelMatrix{level.start.data(), level.row.data(), level.value.data(), nullptr, nullptr,
                       level.scale.data(), level.m};
}

// Calls each(l, w) for the entries of pixel i's column that lie in the level.
template <typename Each>
inline void forEntries(const LevelMatrix& a, uint32_t i, const Each& each) {
    if (a.column == nullptr) {
        for (uint64_t e = a.start[i]; e < a.start[i + 1]; ++e) each(a.row[e], a.value[e]);
    } else {
        const uint32_t g = a.column[i];
        for (uint64_t e = a.start[g]; e < a.start[g + 1]; ++e) {
            const uint32_t l = a.local[a.row[e]];
            if (l != none) each(l, a.value[e]);
        }
    }
}

// y = A x for a block of b vectors (m rows of b, row after row), A the
// level's D^-1/2 W D^-1/2. Each column is read as its row, W being symmetric;
// each entry's value is that of the matrix's lower triangle, as the exact way
// takes it: the scale of the larger pixel number first.
void product(const LevelMatrix& a, const std::vector<double>& x, std::vector<double>& y, uint32_t b,
             const SegmentRun& run) {
    forChunks(run, a.m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
        for (uint64_t i = begin; i < end; ++i) {
            double* out = &y[i * b];
            std::fill(out, out + b, 0.0);
            const double si = a.scale[i];
            forEntries(a, uint32_t(i), [&](uint32_t l, double w) {
                const double v = l >= i ? (a.scale[l] * w) * si : (si * w) * a.scale[l];
                const double* in = &x[uint64_t(l) * b];
                for (uint32_t c = 0; c < b; ++c) out[c] += v * in[c];
            });
        }
    });
}

// The next coarser level: each 2 x 2 square of the lattice one pixel, with
// the weights between squares and the masses summed.
Level coarser(Level& fine, const LevelMatrix& a, const SegmentRun& run, double strength) {
    Level coarse;
    coarse.latticeRows = (fine.latticeRows + 1) / 2;
    std::vector<uint64_t> key(fine.m);
    for (uint32_t i = 0; i < fine.m; ++i) {
        askEvery(run.stop, i);
        const uint64_t r = fine.position[i] % fine.latticeRows, c = fine.position[i] / fine.latticeRows;
        key[i] = (c / 2) * coarse.latticeRows + r / 2;
    }
    // Within a square, only pixels joined strongly (their weight against
    // their self-weights) are joined into one: a square across an edge of
    // the picture gives a pixel of the coarser level for each side, so that
    // the coarser levels keep the edges that the eigenvectors follow.
    std::vector<double> self(fine.m, 0.0);
    forChunks(run, fine.m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
        for (uint64_t i = begin; i < end; ++i) {
            forEntries(a, uint32_t(i), [&](uint32_t l, double w) {
                if (l == i) self[i] += w;
            });
        }
    });
    // The pixels by square, in rising order within each: a counting sort,
    // linear in the pixels and asking the stop on its way, where a sort by
    // comparisons of millions of pixels would take a large part of a second.
    uint64_t keys = 0;
    for (uint32_t i = 0; i < fine.m; ++i) keys = std::max(keys, key[i] + 1);
    std::vector<uint32_t> order(fine.m);
    {
        std::vector<uint32_t> firstOf(keys + 1, 0);
        for (uint32_t i = 0; i < fine.m; ++i) ++firstOf[key[i] + 1];
        for (uint64_t q = 0; q < keys; ++q) {
            askEvery(run.stop, q);
            firstOf[q + 1] += firstOf[q];
        }
        for (uint32_t i = 0; i < fine.m; ++i) {
            askEvery(run.stop, i);
            order[firstOf[key[i]]++] = i;
        }
    }
    // Union by the smaller pixel number, within each square's run of order.
    std::vector<uint32_t> root(fine.m);
    for (uint32_t i = 0; i < fine.m; ++i) root[i] = i;
    auto find = [&](uint32_t x) {
        while (root[x] != x) x = root[x] = root[root[x]];
        return x;
    };
    for (uint32_t i = 0; i < fine.m; ++i) {
        askEvery(run.stop, i);
        forEntries(a, i, [&](uint32_t l, double w) {
            if (l <= i || key[l] != key[i]) return;
            if (!(w >= strength * std::sqrt(self[i] * self[l]))) return;
            uint32_t x = find(i), y = find(l);
            if (x != y) root[std::max(x, y)] = std::min(x, y);
        });
    }
    std::vector<uint32_t>& parent = fine.parent;
    parent.assign(fine.m, none);
    coarse.m = 0;
    for (uint64_t o = 0; o < fine.m; ++o) {
        askEvery(run.stop, o);
        const uint32_t i = order[o];
        const uint32_t r = find(i);
        if (parent[r] == none) {
            parent[r] = coarse.m++;
            coarse.position.push_back(key[i]);
        }
        parent[i] = parent[r];
    }
    // The members of each square, in rising order.
    std::vector<uint64_t>& first = coarse.first;
    first.assign(uint64_t(coarse.m) + 1, 0);
    for (uint32_t i = 0; i < fine.m; ++i) {
        askEvery(run.stop, i);
        ++first[parent[i] + 1];
    }
    for (uint32_t p = 0; p < coarse.m; ++p) first[p + 1] += first[p];
    std::vector<uint32_t>& members = coarse.members;
    members.resize(fine.m);
    {
        std::vector<uint64_t> next(first.begin(), first.end() - 1);
        for (uint32_t i = 0; i < fine.m; ++i) {
            askEvery(run.stop, i);
            members[next[parent[i]]++] = i;
        }
    }
    coarse.mass.assign(coarse.m, 0.0);
    for (uint32_t p = 0; p < coarse.m; ++p) {
        askEvery(run.stop, p);
        for (uint64_t e = first[p]; e < first[p + 1]; ++e) coarse.mass[p] += fine.mass[members[e]];
    }
    coarse.scale.resize(coarse.m);
    for (uint32_t p = 0; p < coarse.m; ++p) coarse.scale[p] = 1 / std::sqrt(coarse.mass[p]);

    // The columns in runs, each run's own; every column's sums are in the
    // order of its members and their entries, whichever run makes it.
    // Runs of at most 16384 squares (a few million entries at the finest
    // level), so that the stop is asked between them on one thread too.
    const uint64_t runs = std::max<uint64_t>(1, std::min<uint64_t>(coarse.m, 4 * uint64_t(run.threads)));
    const uint64_t perRun = std::min<uint64_t>((coarse.m + runs - 1) / runs, 16384);
    struct Run {
        std::vector<uint64_t> count;
        std::vector<uint32_t> row;
        std::vector<double> value;
        bool failed = false;
    };
    std::vector<Run> made((coarse.m + perRun - 1) / perRun);
    forChunks(run, coarse.m, perRun, [&](uint64_t begin, uint64_t end, uint64_t chunk) {
        Run& part = made[chunk];
        try {
            std::vector<double> sum(coarse.m, 0.0);
            std::vector<uint32_t> seen(coarse.m, none), touched;
            part.count.reserve(end - begin);
            for (uint64_t p = begin; p < end; ++p) {
                touched.clear();
                for (uint64_t e = first[p]; e < first[p + 1]; ++e) {
                    forEntries(a, members[e], [&](uint32_t l, double w) {
                        const uint32_t q = parent[l];
                        if (seen[q] != uint32_t(p)) seen[q] = uint32_t(p), sum[q] = 0, touched.push_back(q);
                        sum[q] += w;
                    });
                }
                std::sort(touched.begin(), touched.end());
                for (uint32_t q : touched) part.row.push_back(q), part.value.push_back(sum[q]);
                part.count.push_back(touched.size());
            }
        } catch (const std::bad_alloc&) {
            part.failed = true;
        }
    });
    coarse.start.assign(1, 0);
    coarse.start.reserve(uint64_t(coarse.m) + 1);
    uint64_t entries = 0;
    for (const Run& part : made) {
        if (part.failed) throw std::bad_alloc();
        entries += part.row.size();
    }
    coarse.row.reserve(entries);
    coarse.value.reserve(entries);
    for (Run& part : made) {
        if (run.stop.asked()) throw Stopped();
        for (uint64_t c : part.count) coarse.start.push_back(coarse.start.back() + c);
        coarse.row.insert(coarse.row.end(), part.row.begin(), part.row.end());
        coarse.value.insert(coarse.value.end(), part.value.begin(), part.value.end());
        part = Run{};
    }
    return coarse;
}

// Blocks of m rows of b values: the vectors X, their products AX, the
// residuals R, AR, and the last steps P, AP.
struct Blocks {
    uint32_t b;
    std::vector<double> x, ax, r, ar, p, ap;
};

// The partial sums of a chunk, added up in chunk order.
struct ChunkSums {
    std::vector<double> partial;
    uint64_t width;

    ChunkSums(uint64_t chunks, uint64_t width) : partial(chunks * width, 0.0), width(width) {}
    double* of(uint64_t chunk) { return &partial[chunk * width]; }
    std::vector<double> total() const {
        std::vector<double> sum(width, 0.0);
        for (uint64_t c = 0; c * width < partial.size(); ++c) {
            for (uint64_t j = 0; j < width; ++j) sum[j] += partial[c * width + j];
        }
        return sum;
    }
};

uint64_t chunksOf(uint64_t m) { return (m + rowChunk - 1) / rowChunk; }

// The Rayleigh-Ritz step on the space of S = [X R P] (those present): the
// b vectors of the largest Ritz values, as the coefficients of S's columns
// (w x b, column after column in an Eigen matrix), and the values.
bool rayleighRitz(const std::vector<const std::vector<double>*>& s, const std::vector<const std::vector<double>*>& as,
                  uint64_t m, uint32_t b, const SegmentRun& run, Eigen::MatrixXd& coefficients, Eigen::VectorXd& values) {
    const uint32_t parts = uint32_t(s.size());
    const uint32_t w = parts * b;
    const uint64_t chunks = chunksOf(m);
    ChunkSums sums(chunks, 2 * uint64_t(w) * w);
    forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t chunk) {
        double* g = sums.of(chunk);
        double* h = g + uint64_t(w) * w;
        std::vector<double> row(w), arow(w);
        for (uint64_t i = begin; i < end; ++i) {
            for (uint32_t q = 0; q < parts; ++q) {
                std::copy_n(&(*s[q])[i * b], b, &row[q * b]);
                std::copy_n(&(*as[q])[i * b], b, &arow[q * b]);
            }
            for (uint32_t p = 0; p < w; ++p) {
                const double v = row[p];
                double* gp = g + uint64_t(p) * w;
                double* hp = h + uint64_t(p) * w;
                for (uint32_t q = p; q < w; ++q) gp[q] += v * row[q];
                for (uint32_t q = p; q < w; ++q) hp[q] += v * arow[q];
            }
        }
    });
    const std::vector<double> total = sums.total();
    Eigen::MatrixXd gram(w, w), reduced(w, w);
    for (uint32_t p = 0; p < w; ++p) {
        for (uint32_t q = p; q < w; ++q) {
            gram(p, q) = gram(q, p) = total[uint64_t(p) * w + q];
            reduced(p, q) = reduced(q, p) = total[uint64_t(w) * w + uint64_t(p) * w + q];
        }
    }
    if (!gram.allFinite() || !reduced.allFinite()) return false;
    // S's columns may be nearly dependent (R and P small, or alike): the
    // directions that S's Gram matrix gives almost no length are left out.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> lengths(gram);
    if (lengths.info() != Eigen::Success) return false;
    const Eigen::VectorXd& lambda = lengths.eigenvalues();
    const double largest = lambda(w - 1);
    std::vector<Eigen::Index> kept;
    for (Eigen::Index j = 0; j < Eigen::Index(w); ++j) {
        if (lambda(j) > 1e-10 * largest) kept.push_back(j);
    }
    if (kept.size() < b) return false;
    Eigen::MatrixXd basis(w, Eigen::Index(kept.size()));
    for (Eigen::Index j = 0; j < Eigen::Index(kept.size()); ++j) {
        basis.col(j) = lengths.eigenvectors().col(kept[j]) / std::sqrt(lambda(kept[j]));
    }
    Eigen::MatrixXd projected = basis.transpose() * reduced * basis;
    projected = (projected + projected.transpose()) / 2;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ritz(projected);
    if (ritz.info() != Eigen::Success) return false;
    const Eigen::Index size = Eigen::Index(kept.size());
    coefficients.resize(w, b);
    values.resize(b);
    for (uint32_t c = 0; c < b; ++c) {
        coefficients.col(c) = basis * ritz.eigenvectors().col(size - 1 - c);
        values(c) = ritz.eigenvalues()(size - 1 - c);
    }
    return coefficients.allFinite();
}

// Rows of blocks times coefficients, in place: the rows of S = [X R P]
// (those present) times the coefficients into first (S C), and, where second
// is given, the part of [R P] alone into second ([R P] C without X's rows),
// which first then takes as it is: first = X C_X + second.
void combine(std::vector<std::vector<double>*> s, const Eigen::MatrixXd& coefficients, uint64_t m, uint32_t b,
             const SegmentRun& run, std::vector<double>* first, std::vector<double>* second) {
    const uint32_t parts = uint32_t(s.size());
    const uint32_t w = parts * b;
    // The coefficients row after row, so that each row's sums run across the
    // b columns at once, each still over S's columns in order.
    std::vector<double> byRow(uint64_t(w) * b);
    for (uint32_t p = 0; p < w; ++p) {
        for (uint32_t c = 0; c < b; ++c) byRow[uint64_t(p) * b + c] = coefficients(p, c);
    }
    forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
        std::vector<double> row(w), rest(b), sum(b);
        for (uint64_t i = begin; i < end; ++i) {
            for (uint32_t q = 0; q < parts; ++q) std::copy_n(&(*s[q])[i * b], b, &row[uint64_t(q) * b]);
            std::fill(sum.begin(), sum.end(), 0.0);
            const uint32_t split = second != nullptr ? b : w;
            for (uint32_t p = 0; p < split; ++p) {
                const double v = row[p];
                const double* coefficient = &byRow[uint64_t(p) * b];
                for (uint32_t c = 0; c < b; ++c) sum[c] += v * coefficient[c];
            }
            if (second != nullptr) {
                std::fill(rest.begin(), rest.end(), 0.0);
                for (uint32_t p = b; p < w; ++p) {
                    const double v = row[p];
                    const double* coefficient = &byRow[uint64_t(p) * b];
                    for (uint32_t c = 0; c < b; ++c) rest[c] += v * coefficient[c];
                }
                for (uint32_t c = 0; c < b; ++c) sum[c] += rest[c];
                std::copy_n(rest.data(), b, &(*second)[i * b]);
            }
            std::copy_n(sum.data(), b, &(*first)[i * b]);
        }
    });
}

// The b columns' squared lengths of a block.
std::vector<double> columnSquares(const std::vector<double>& x, uint64_t m, uint32_t b, const SegmentRun& run) {
    ChunkSums sums(chunksOf(m), b);
    forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t chunk) {
        double* s = sums.of(chunk);
        for (uint64_t i = begin; i < end; ++i) {
            for (uint32_t c = 0; c < b; ++c) s[c] += x[i * b + c] * x[i * b + c];
        }
    });
    return sums.total();
}

// X^T Y, b x b, row after row.
std::vector<double> crossProducts(const std::vector<double>& x, const std::vector<double>& y, uint64_t m, uint32_t b,
                                  const SegmentRun& run) {
    ChunkSums sums(chunksOf(m), uint64_t(b) * b);
    forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t chunk) {
        double* s = sums.of(chunk);
        for (uint64_t i = begin; i < end; ++i) {
            for (uint32_t p = 0; p < b; ++p) {
                const double v = x[i * b + p];
                for (uint32_t q = 0; q < b; ++q) s[p * b + q] += v * y[i * b + q];
            }
        }
    });
    return sums.total();
}

void scaleColumns(std::vector<double>& x, std::vector<double>& ax, const std::vector<double>& factor, uint64_t m,
                  uint32_t b, const SegmentRun& run) {
    forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
        for (uint64_t i = begin; i < end; ++i) {
            for (uint32_t c = 0; c < b; ++c) x[i * b + c] *= factor[c], ax[i * b + c] *= factor[c];
        }
    });
}

// The shift of the preconditioner's matrix (1 + shift) I - A, as the exact
// way's shift and invert: it keeps the matrix positive definite where A has
// eigenvalues at 1.
constexpr double preconditionerShift = 1e-4;

// Jacobi's weight in the smoothing steps.
constexpr double smoothing = 2.0 / 3.0;

// An approximate inverse of (1 + shift) I - A on a level, for LOBPCG's
// residuals: a multigrid V-cycle over the coarser levels (a weighted Jacobi
// step, the rest carried to the coarser level and solved there the same way,
// carried back, and a Jacobi step again), with a factor of the coarsest
// level's matrix at the bottom. The coarser levels' matrices are those of
// the finer ones seen through the squares, so the cycle needs nothing else.
class Preconditioner {
public:
    using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    Preconditioner(std::vector<Level>& levels, const std::vector<LevelMatrix>& matrices, const SegmentRun& run)
        : levels(levels), matrices(matrices), run(run), rests(levels.size()), inputs(levels.size()),
          outputs(levels.size()) {
        for (uint64_t l = 0; l < levels.size(); ++l) {
            Level& level = levels[l];
            level.diagonal.assign(level.m, 1 + preconditionerShift);
            const LevelMatrix& a = matrices[l];
            forChunks(run, level.m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
                for (uint64_t i = begin; i < end; ++i) {
                    forEntries(a, uint32_t(i), [&](uint32_t j, double w) {
                        if (j == i) level.diagonal[i] -= (a.scale[i] * w) * a.scale[i];
                    });
                }
            });
        }
        const Level& coarsest = levels.back();
        const LevelMatrix& a = matrices.back();
        std::vector<Eigen::Triplet<double, int>> entries;
        for (uint32_t j = 0; j < coarsest.m; ++j) {
            double diagonal = 1 + preconditionerShift;
            forEntries(a, j, [&](uint32_t i, double w) {
                if (i == j) diagonal -= (a.scale[i] * w) * a.scale[j];
                else if (i > j) entries.emplace_back(int(i), int(j), -((a.scale[i] * w) * a.scale[j]));
            });
            entries.emplace_back(int(j), int(j), diagonal);
        }
        Sparse shifted(coarsest.m, coarsest.m);
        shifted.setFromTriplets(entries.begin(), entries.end());
        // Nearly the matrix whose factor the coarsest level's vectors took,
        // so within the same limits as that; where not, the cycle is not
        // used, rather than a factor that the stop could not break into.
        factor.analyzePattern(shifted);
        if (factor.info() != Eigen::Success || factor.entries() > factorEntries || factor.work() > factorWorkLimit) {
            return;
        }
        if (run.stop.asked()) throw Stopped();
        factor.factorize(shifted);
        usable = factor.info() == Eigen::Success;
    }

    bool ready() const { return usable; }

    // z = the cycle's inverse applied to r, blocks of b vectors on level l;
    // scratch, where given, holds the level's remainders (the caller's buffer
    // that it fills anew afterwards), else a buffer of the level's own.
    void apply(uint64_t l, const std::vector<double>& r, std::vector<double>& z, uint32_t b,
               std::vector<double>* scratch = nullptr) const {
        const Level& level = levels[l];
        const uint64_t m = level.m;
        resizeAsking(z, m * b, run.stop);
        if (l + 1 == levels.size()) {
            Eigen::VectorXd column{Eigen::Index(m)};
            for (uint32_t c = 0; c < b; ++c) {
                for (uint64_t i = 0; i < m; ++i) column(Eigen::Index(i)) = r[i * b + c];
                Eigen::VectorXd solved = factor.solve(column);
                for (uint64_t i = 0; i < m; ++i) z[i * b + c] = solved(Eigen::Index(i));
            }
            return;
        }
        forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t i = begin; i < end; ++i) {
                const double weight = smoothing / level.diagonal[i];
                for (uint32_t c = 0; c < b; ++c) z[i * b + c] = weight * r[i * b + c];
            }
        });
        // Each level's own buffers, kept from call to call: fresh ones of this
        // size would cost as much in the system's zeroed pages as the work.
        std::vector<double>& rest = scratch != nullptr ? *scratch : rests[l];
        resizeAsking(rest, m * b, run.stop);
        remainder(l, r, z, rest, b);
        // The remainder carried to the coarser level, through the squares.
        const Level& coarse = levels[l + 1];
        std::vector<double>& coarseRest = inputs[l + 1];
        std::vector<double>& coarseZ = outputs[l + 1];
        coarseRest.assign(uint64_t(coarse.m) * b, 0.0);
        forChunks(run, coarse.m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t p = begin; p < end; ++p) {
                double* out = &coarseRest[p * b];
                for (uint64_t e = coarse.first[p]; e < coarse.first[p + 1]; ++e) {
                    const uint32_t i = coarse.members[e];
                    const double carried = coarse.scale[p] / level.scale[i];
                    for (uint32_t c = 0; c < b; ++c) out[c] += rest[uint64_t(i) * b + c] * carried;
                }
            }
        });
        apply(l + 1, coarseRest, coarseZ, b);
        forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t i = begin; i < end; ++i) {
                const uint32_t p = level.parent[i];
                const double carried = coarse.scale[p] / level.scale[i];
                for (uint32_t c = 0; c < b; ++c) z[i * b + c] += coarseZ[uint64_t(p) * b + c] * carried;
            }
        });
        remainder(l, r, z, rest, b);
        forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t i = begin; i < end; ++i) {
                const double weight = smoothing / level.diagonal[i];
                for (uint32_t c = 0; c < b; ++c) z[i * b + c] += weight * rest[i * b + c];
            }
        });
    }

private:
    // rest = r - ((1 + shift) z - A z).
    void remainder(uint64_t l, const std::vector<double>& r, const std::vector<double>& z, std::vector<double>& rest,
                   uint32_t b) const {
        if (run.stop.asked()) throw Stopped();
        product(matrices[l], z, rest, b, run);
        const uint64_t m = levels[l].m;
        forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t i = begin * b; i < end * b; ++i) rest[i] = r[i] - ((1 + preconditionerShift) * z[i] - rest[i]);
        });
    }

    std::vector<Level>& levels;
    const std::vector<LevelMatrix>& matrices;
    const SegmentRun& run;
    // Eigen's LDL' factor, with its size and work known from its pattern.
    class Factor : public Eigen::SimplicialLDLT<Sparse, Eigen::Lower, Eigen::AMDOrdering<int>> {
    public:
        uint64_t entries() const { return uint64_t(m_nonZerosPerCol.sum()); }
        uint64_t work() const { return factorWork(m_nonZerosPerCol.data(), uint64_t(m_nonZerosPerCol.size())); }
    };
    Factor factor;
    bool usable = false;
    mutable std::vector<std::vector<double>> rests, inputs, outputs;
};

struct Refined {
    bool done;
    int iterations;
    double residual;  // the largest of the k vectors' at the end
};

// LOBPCG for the b leading eigenvectors of the level's matrix from x (m x b),
// the largest first; the first k of them to the tolerance.
Refined refine(const LevelMatrix& a, const Preconditioner* preconditioner, uint64_t level, Blocks& blocks, uint32_t k,
               int iterations, const SegmentRun& run) {
    const uint64_t m = a.m;
    const uint32_t b = blocks.b;
    auto multiply = [&](const std::vector<double>& x, std::vector<double>& y) {
        if (run.stop.asked()) throw Stopped();
        product(a, x, y, b, run);
    };
    resizeAsking(blocks.ax, m * b, run.stop);
    multiply(blocks.x, blocks.ax);
    Eigen::MatrixXd coefficients;
    Eigen::VectorXd values;
    if (!rayleighRitz({&blocks.x}, {&blocks.ax}, m, b, run, coefficients, values)) return {false, 0, 0};
    // X's products follow from the same coefficients.
    combine({&blocks.x}, coefficients, m, b, run, &blocks.x, nullptr);
    combine({&blocks.ax}, coefficients, m, b, run, &blocks.ax, nullptr);
    resizeAsking(blocks.r, m * b, run.stop);
    resizeAsking(blocks.ar, m * b, run.stop);
    bool haveP = false;
    double worst = 0;
    std::vector<double> solved;
    for (int iteration = 0;; ++iteration) {
        // R = AX - X diag(values).
        forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t i = begin; i < end; ++i) {
                for (uint32_t c = 0; c < b; ++c) blocks.r[i * b + c] = blocks.ax[i * b + c] - blocks.x[i * b + c] * values(c);
            }
        });
        std::vector<double> squares = columnSquares(blocks.r, m, b, run);
        worst = 0;
        for (uint32_t c = 0; c < k; ++c) worst = std::max(worst, std::sqrt(squares[c]));
        if (!std::isfinite(worst)) return {false, iteration, worst};
        // Past the iterations, vectors still far from converged (a graph that
        // is no affinity matrix, with weights below 0, say) are no answer.
        if (worst <= residualTolerance) return {true, iteration, worst};
        if (iteration == iterations) return {worst <= acceptedResidual, iteration, worst};
        // The residuals through the preconditioner, then made orthogonal to X
        // and of unit columns, so that S's Gram matrix is well scaled.
        if (preconditioner != nullptr) {
            // AR is made anew from the result: its buffer is free until then.
            preconditioner->apply(level, blocks.r, solved, b, &blocks.ar);
            blocks.r.swap(solved);
        }
        std::vector<double> xr = crossProducts(blocks.x, blocks.r, m, b, run);
        forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            std::vector<double> sum(b);
            for (uint64_t i = begin; i < end; ++i) {
                std::fill(sum.begin(), sum.end(), 0.0);
                for (uint32_t p = 0; p < b; ++p) {
                    const double v = blocks.x[i * b + p];
                    for (uint32_t q = 0; q < b; ++q) sum[q] += v * xr[p * b + q];
                }
                for (uint32_t q = 0; q < b; ++q) blocks.r[i * b + q] -= sum[q];
            }
        });
        squares = columnSquares(blocks.r, m, b, run);
        std::vector<double> factor(b);
        for (uint32_t c = 0; c < b; ++c) factor[c] = squares[c] > 0 ? 1 / std::sqrt(squares[c]) : 0;
        forChunks(run, m, rowChunk, [&](uint64_t begin, uint64_t end, uint64_t) {
            for (uint64_t i = begin; i < end; ++i) {
                for (uint32_t c = 0; c < b; ++c) blocks.r[i * b + c] *= factor[c];
            }
        });
        multiply(blocks.r, blocks.ar);
        if (haveP) {
            squares = columnSquares(blocks.p, m, b, run);
            for (uint32_t c = 0; c < b; ++c) factor[c] = squares[c] > 0 ? 1 / std::sqrt(squares[c]) : 0;
            scaleColumns(blocks.p, blocks.ap, factor, m, b, run);
        }
        std::vector<const std::vector<double>*> s{&blocks.x, &blocks.r}, as{&blocks.ax, &blocks.ar};
        if (haveP) s.push_back(&blocks.p), as.push_back(&blocks.ap);
        if (!rayleighRitz(s, as, m, b, run, coefficients, values)) {
            // The space has lost its rank: go on from X alone, without P.
            if (!haveP) return {worst <= acceptedResidual, iteration, worst};
            haveP = false;
            continue;
        }
        // P = [R P] C (without X's part), X = S C, and their products, row by row.
        if (blocks.p.empty()) resizeAsking(blocks.p, m * b, run.stop), resizeAsking(blocks.ap, m * b, run.stop);
        std::vector<std::vector<double>*> sx{&blocks.x, &blocks.r}, sa{&blocks.ax, &blocks.ar};
        if (haveP) sx.push_back(&blocks.p), sa.push_back(&blocks.ap);
        combine(sx, coefficients, m, b, run, &blocks.x, &blocks.p);
        combine(sa, coefficients, m, b, run, &blocks.ax, &blocks.ap);
        haveP = true;
    }
}

template <typename... Values>
void say(const SegmentRun& run, const char* format, Values... values) {
    if (run.progress.line == nullptr) return;
    char text[200];
    std::snprintf(text, sizeof text, format, values...);
    run.progress.say(text);
}

}  // namespace

EigenResult multilevelEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                                   const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors,
                                   double& factorSeconds, const SegmentRun& run, bool overLimit) {
    const uint32_t b = blockWidth(k);
    std::vector<uint32_t> local(graph.n, none);
    for (uint32_t i = 0; i < active.size(); ++i) local[active[i]] = i;
    std::vector<Level> levels(1);
    {
        Level& finest = levels[0];
        finest.m = uint32_t(active.size());
        finest.latticeRows = graph.subRows;
        finest.position.assign(active.begin(), active.end());
        finest.mass.resize(finest.m);
        finest.scale.resize(finest.m);
        for (uint32_t i = 0; i < finest.m; ++i) {
            finest.mass[i] = degree[active[i]];
            finest.scale[i] = 1 / std::sqrt(finest.mass[i]);
        }
    }
    auto matrixOf = [&](uint64_t l) {
        return l == 0 ? finestMatrix(graph, active, local, levels[0]) : coarseMatrix(levels[l]);
    };
    auto started = std::chrono::steady_clock::now();
    // A level whose squares join too few pixels (a picture of noise or of
    // dots a pixel apart, where neighbours are seldom joined strongly) joins
    // each square's pixels whatever their weights; one that still joins too
    // few (a piece a pixel wide) would take many levels for little, and one
    // of fewer pixels than twice the vectors could not give them: no coarser
    // level then.
    const uint64_t fewest = 2 * uint64_t(b) + 2;
    auto coarsen = [&]() {
        if (run.stop.asked()) throw Stopped();
        const double kept = 0.8 * double(levels.back().m);
        Level next = coarser(levels.back(), matrixOf(levels.size() - 1), run, joinStrength);
        if (double(next.m) > kept) next = coarser(levels.back(), matrixOf(levels.size() - 1), run, 0);
        if (double(next.m) > kept || next.m < fewest) return false;
        levels.push_back(std::move(next));
        return true;
    };
    while ((levels.back().m > multilevelPixels || (overLimit && levels.size() == 1)) && coarsen()) {
    }
    say(run, progressLine::levels, uint32_t(levels.size()), levels.back().m, since(started));
    if (levels.size() == 1) return exactEigenvectors(graph, degree, active, k, vectors, factorSeconds, run, false);

    // The coarsest level's vectors, exact; where its factor is over its
    // limits, from a level coarser still (a line for it, with the time of
    // the attempt), until no coarser one can be made.
    std::vector<double> coarseVectors;
    for (;;) {
        started = std::chrono::steady_clock::now();
        const Level& coarsest = levels.back();
        GraphColumns coarseGraph;
        std::vector<uint32_t> all(coarsest.m);
        for (uint32_t i = 0; i < coarsest.m; ++i) all[i] = i;
        coarseGraph.n = coarsest.m;
        coarseGraph.subRows = coarsest.latticeRows;
        coarseGraph.start = coarsest.start;
        coarseGraph.row = coarsest.row;
        coarseGraph.value = coarsest.value.data();
        EigenResult result =
            exactEigenvectors(coarseGraph, coarsest.mass, all, b, coarseVectors, factorSeconds, run, true);
        if (result == EigenResult::factorOverLimit && coarsen()) {
            say(run, progressLine::levels, uint32_t(levels.size()), levels.back().m, since(started));
            continue;
        }
        if (result == EigenResult::factorOverLimit) {
            result = exactEigenvectors(coarseGraph, coarsest.mass, all, b, coarseVectors, factorSeconds, run, false);
        }
        if (result != EigenResult::done) return result;
        break;
    }
    const uint32_t count = uint32_t(levels.size());
    say(run, progressLine::levelExact, count, count, levels.back().m, since(started));

    std::vector<LevelMatrix> matrices;
    for (uint64_t l = 0; l < count; ++l) matrices.push_back(matrixOf(l));
    started = std::chrono::steady_clock::now();
    Preconditioner preconditioner(levels, matrices, run);
    say(run, progressLine::preconditioner, since(started));
    const Preconditioner* cycle = preconditioner.ready() ? &preconditioner : nullptr;
    Blocks blocks;
    blocks.b = b;
    blocks.x = std::move(coarseVectors);
    for (uint32_t l = count - 1; l-- > 0;) {
        started = std::chrono::steady_clock::now();
        const Level& fine = levels[l];
        const Level& coarse = levels[l + 1];
        // The coarse vectors as values on the squares (D^-1/2 v), the same on
        // each of a square's pixels, as vectors of the finer matrix (D^1/2).
        std::vector<double> x;
        resizeAsking(x, uint64_t(fine.m) * b, run.stop);
        for (uint32_t i = 0; i < fine.m; ++i) {
            askEvery(run.stop, i);
            const uint32_t p = fine.parent[i];
            const double carried = coarse.scale[p] / fine.scale[i];
            for (uint32_t c = 0; c < b; ++c) x[uint64_t(i) * b + c] = blocks.x[uint64_t(p) * b + c] * carried;
        }
        blocks = Blocks{b, std::move(x), {}, {}, {}, {}, {}};
        Refined refined = refine(matrices[l], cycle, l, blocks, k, l == 0 ? finestIterations : finerIterations, run);
        if (!refined.done) return EigenResult::notConverged;
        say(run, progressLine::levelRefined, l + 1, count, fine.m, refined.iterations, refined.residual,
            since(started));
        if (l > 0) blocks.ap.clear(), blocks.p.clear(), blocks.ar.clear(), blocks.r.clear(), blocks.ax.clear();
    }
    const uint64_t m = active.size();
    vectors.clear();
    resizeAsking(vectors, m * k, run.stop);
    for (uint64_t i = 0; i < m; ++i) {
        askEvery(run.stop, i);
        for (uint32_t c = 0; c < k; ++c) vectors[i * k + c] = blocks.x[i * b + c];
    }
    // The blocks, hundreds of megabytes each on a large piece, freed one at
    // a time with the stop asked between: giving back their pages takes a
    // tenth of a second or more in all.
    for (std::vector<double>* block : {&blocks.x, &blocks.ax, &blocks.r, &blocks.ar, &blocks.p, &blocks.ap}) {
        if (run.stop.asked()) throw Stopped();
        std::vector<double>().swap(*block);
    }
    for (double v : vectors) {
        if (!std::isfinite(v)) return EigenResult::notFinite;
    }
    return EigenResult::done;
}

}  // namespace tolvanik
