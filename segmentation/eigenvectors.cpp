// The leading eigenvectors of the normalised matrix of a piece of the graph, the same every run: Eigen's dense solver where the piece is small, else Spectra's Lanczos solver from a fixed start.
#include "eigenvectors.h"

#include "multilevel.h"

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymEigsSolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace tolvanik {

namespace {

// The shift of the shift and invert, as the m-file's.
constexpr double shift = 1e-4;

// The lower triangle of the piece's normalised matrix, as compressed columns
// in the piece's own numbering.
struct LowerColumns {
    std::vector<int> start;
    std::vector<int> row;
    std::vector<double> value;
};

LowerColumns lowerColumns(const GraphColumns& graph, const std::vector<double>& degree,
                          const std::vector<uint32_t>& active, const StopHook& stop) {
    std::vector<int64_t> local(graph.n, -1);
    for (uint64_t i = 0; i < active.size(); ++i) local[active[i]] = int64_t(i);
    std::vector<double> scale(active.size());
    for (uint64_t i = 0; i < active.size(); ++i) scale[i] = 1 / std::sqrt(degree[active[i]]);
    LowerColumns lower;
    lower.start.reserve(active.size() + 1);
    lower.start.push_back(0);
    for (uint64_t j = 0; j < active.size(); ++j) {
        askEvery(stop, j);
        uint32_t column = active[j];
        for (uint64_t e = graph.start[column]; e < graph.start[column + 1]; ++e) {
            int64_t i = local[graph.row[e]];
            if (i < int64_t(j)) continue;
            // As the m-file's scale * W * scale: the row's scale first.
            lower.row.push_back(int(i));
            lower.value.push_back((scale[i] * graph.value[e]) * scale[j]);
        }
        if (lower.row.size() > uint64_t(std::numeric_limits<int>::max())) throw std::bad_alloc();
        lower.start.push_back(int(lower.row.size()));
    }
    return lower;
}

// Numbers in [-0.5, 0.5) from a fixed sequence (SplitMix64), the same on
// every platform. Not the vector of ones: that lies close to the leading
// eigenvector, the degrees' square roots, and all but misses the others that
// lie near 1 (those of regions joined by weak weights), which the solver
// then never finds.
std::vector<double> startVector(uint64_t m) {
    std::vector<double> start(m);
    uint64_t state = 0;
    for (uint64_t i = 0; i < m; ++i) {
        state += 0x9e3779b97f4a7c15u;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        z ^= z >> 31;
        start[i] = double(z >> 11) * 0x1p-53 - 0.5;
    }
    return start;
}

// The matrix of the shift and invert: (1 + shift) I - A, its lower triangle,
// without the entries of A below 1e-8. Those move no eigenvalue by more than
// their most in a column times that, far less than the gaps between the
// leading ones, but leaving them out spares much of the factor's fill.
Eigen::SparseMatrix<double, Eigen::ColMajor, int> shiftedMatrix(const LowerColumns& lower, Eigen::Index m,
                                                                const StopHook& stop) {
    std::vector<Eigen::Triplet<double, int>> entries;
    entries.reserve(lower.row.size() + uint64_t(m));
    for (Eigen::Index j = 0; j < m; ++j) {
        askEvery(stop, uint64_t(j));
        double diagonal = 1 + shift;
        for (int e = lower.start[j]; e < lower.start[j + 1]; ++e) {
            if (lower.row[e] == j) {
                diagonal -= lower.value[e];
            } else if (lower.value[e] >= 1e-8) {
                entries.emplace_back(lower.row[e], int(j), -lower.value[e]);
            }
        }
        entries.emplace_back(int(j), int(j), diagonal);
    }
    Eigen::SparseMatrix<double, Eigen::ColMajor, int> shifted(m, m);
    shifted.setFromTriplets(entries.begin(), entries.end());
    return shifted;
}

using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Eigen's LDL' factor, with the count of its entries and its work known once
// its pattern is.
class Factor : public Eigen::SimplicialLDLT<Sparse, Eigen::Lower, Eigen::AMDOrdering<int>> {
public:
    uint64_t entries() const { return uint64_t(m_nonZerosPerCol.sum()); }
    uint64_t work() const { return factorWork(m_nonZerosPerCol.data(), uint64_t(m_nonZerosPerCol.size())); }
};

// S^-1 x by solves with the factor, as Spectra's solver asks for products.
struct FactorSolves {
    using Scalar = double;
    const Factor& factor;
    Eigen::Index n;
    StopHook stop;
    Eigen::Index rows() const { return n; }
    Eigen::Index cols() const { return n; }
    void perform_op(const double* in, double* out) const {
        if (stop.asked()) throw Stopped();
        Eigen::Map<Eigen::VectorXd>(out, n) = factor.solve(Eigen::Map<const Eigen::VectorXd>(in, n));
    }
};

// Products with A itself, the same way.
struct Products {
    using Scalar = double;
    const Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::ColMajor, int>& product;
    StopHook stop;
    Eigen::Index rows() const { return product.rows(); }
    Eigen::Index cols() const { return product.cols(); }
    void perform_op(const double* in, double* out) const {
        if (stop.asked()) throw Stopped();
        product.perform_op(in, out);
    }
};

template <typename Solver>
void copyVectors(Solver& solver, uint64_t m, uint32_t k, std::vector<double>& vectors) {
    Eigen::MatrixXd u = solver.eigenvectors();
    for (uint64_t i = 0; i < m; ++i) {
        for (uint32_t c = 0; c < k; ++c) vectors[i * k + c] = u(Eigen::Index(i), Eigen::Index(c));
    }
}

bool finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

uint64_t factorWork(const int* counts, uint64_t columns) {
    uint64_t work = 0;
    for (uint64_t j = 0; j < columns; ++j) work += uint64_t(counts[j]) * uint64_t(counts[j]);
    return work;
}

EigenResult exactEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                              const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors,
                              double& factorSeconds, const SegmentRun& run, bool mayDecline) {
    const StopHook stop = run.stop;
    const uint64_t m = active.size();
    LowerColumns lower = lowerColumns(graph, degree, active, stop);
    vectors.assign(m * k, 0.0);

    // The iterative solver needs a subspace larger than the vectors asked for.
    // No more vectors than pixels: the pieces share their segments so, and
    // the levels stop before a level of too few pixels.
    if (uint64_t(k) > m) return EigenResult::notConverged;
    if (m <= exactPixels || m < 2 * uint64_t(k) + 2) {
        Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(Eigen::Index(m), Eigen::Index(m));
        for (uint64_t j = 0; j < m; ++j) {
            for (int e = lower.start[j]; e < lower.start[j + 1]; ++e) dense(lower.row[e], Eigen::Index(j)) += lower.value[e];
        }
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(dense, Eigen::ComputeEigenvectors);
        if (solver.info() != Eigen::Success) return EigenResult::notConverged;
        // Eigen's eigenvalues rise: the leading ones are the last columns.
        const Eigen::MatrixXd& u = solver.eigenvectors();
        for (uint64_t i = 0; i < m; ++i) {
            for (uint32_t c = 0; c < k; ++c) vectors[i * k + c] = u(Eigen::Index(i), Eigen::Index(m - 1 - c));
        }
        return finite(vectors) ? EigenResult::done : EigenResult::notFinite;
    }

    const Eigen::Index size = Eigen::Index(m);
    // A subspace of about twice the vectors wanted, as the m-file's eigs had,
    // and a start of our own, fixed, so that every run on every platform takes
    // the same steps.
    const Eigen::Index ncv = Eigen::Index(std::min<uint64_t>(m, std::max<uint64_t>(2 * uint64_t(k) + 1, 20)));
    const std::vector<double> start = startVector(m);

    // The leading eigenvalues, within a millionth of 1 and of each other on a
    // picture of a few flat regions, lie far apart from the rest as those of
    // the inverse of the shifted matrix: a few dozen solves with its factor
    // find them, where the Lanczos solver on A itself may not tell them apart
    // at all.
    try {
        Sparse shifted = shiftedMatrix(lower, size, stop);
        const auto started = std::chrono::steady_clock::now();
        Factor factor;
        factor.analyzePattern(shifted);
        // The factor's work bounded too, but for the reference run, which
        // keeps the exact way whatever it costs.
        const bool overLimit = factor.info() == Eigen::Success &&
                               (factor.entries() > factorEntries || (!run.exact && factor.work() > factorWorkLimit));
        if (overLimit && mayDecline) return EigenResult::factorOverLimit;
        // The ordering and the factor each leave the stop unasked: asked
        // between them, so that a stop waits for one of them, not both.
        if (stop.asked()) throw Stopped();
        if (factor.info() == Eigen::Success && !overLimit) {
            factor.factorize(shifted);
            factorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (factor.info() == Eigen::Success) {
                FactorSolves solves{factor, size, stop};
                Spectra::SymEigsSolver<FactorSolves> solver(solves, Eigen::Index(k), ncv);
                solver.init(start.data());
                solver.compute(Spectra::SortRule::LargestMagn, 300, 1e-5, Spectra::SortRule::LargestMagn);
                if (solver.info() == Spectra::CompInfo::Successful) {
                    copyVectors(solver, m, k, vectors);
                    if (finite(vectors)) return EigenResult::done;
                }
            }
        }
    } catch (const std::exception&) {
        // Without the factor, on A itself: where memory ran out for it, or
        // Spectra found its factorisation breaking down on the solves.
    }

    Eigen::Map<const Sparse> matrix(size, size, Eigen::Index(lower.row.size()), lower.start.data(), lower.row.data(),
                                    lower.value.data());
    Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::ColMajor, int> plain(matrix);
    Products product{plain, stop};
    // Where the leading eigenvalues lie too close together for the first
    // tolerance, the second gives vectors close to their space, which is
    // what k-means sees of them.
    const struct {
        double tolerance;
        Eigen::Index iterations;
    } attempts[] = {{1e-5, 1000}, {1e-3, 3000}};
    for (const auto& attempt : attempts) {
        Spectra::SymEigsSolver<decltype(product)> solver(product, Eigen::Index(k), ncv);
        try {
            solver.init(start.data());
            solver.compute(Spectra::SortRule::LargestAlge, attempt.iterations, attempt.tolerance,
                           Spectra::SortRule::LargestAlge);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // Spectra's word that its Lanczos factorisation broke down.
            continue;
        }
        if (solver.info() != Spectra::CompInfo::Successful) continue;
        copyVectors(solver, m, k, vectors);
        return finite(vectors) ? EigenResult::done : EigenResult::notFinite;
    }
    return EigenResult::notConverged;
}

EigenResult leadingEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                                const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors,
                                double& factorSeconds, const SegmentRun& run) {
    if (!run.exact && graph.subRows != 0) {
        if (active.size() > multilevelPixels) {
            return multilevelEigenvectors(graph, degree, active, k, vectors, factorSeconds, run, false);
        }
        // A smaller piece whose factor would take too long takes the levels too.
        EigenResult result = exactEigenvectors(graph, degree, active, k, vectors, factorSeconds, run, true);
        if (result != EigenResult::factorOverLimit) return result;
        return multilevelEigenvectors(graph, degree, active, k, vectors, factorSeconds, run, true);
    }
    return exactEigenvectors(graph, degree, active, k, vectors, factorSeconds, run, false);
}

}  // namespace tolvanik
