// The leading eigenvectors of the normalised matrix of a piece of the graph, the same every run: Eigen's dense solver where the piece is small, else Spectra's Lanczos solver from a fixed start.
#include "eigenvectors.h"

#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymEigsSolver.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tolvanik {

namespace {

// The lower triangle of the piece's normalised matrix, as compressed columns
// in the piece's own numbering.
struct LowerColumns {
    std::vector<int> start;
    std::vector<int> row;
    std::vector<double> value;
};

LowerColumns lowerColumns(const GraphColumns& graph, const std::vector<double>& degree,
                          const std::vector<uint32_t>& active) {
    std::vector<int64_t> local(graph.n, -1);
    for (uint64_t i = 0; i < active.size(); ++i) local[active[i]] = int64_t(i);
    std::vector<double> scale(active.size());
    for (uint64_t i = 0; i < active.size(); ++i) scale[i] = 1 / std::sqrt(degree[active[i]]);
    LowerColumns lower;
    lower.start.reserve(active.size() + 1);
    lower.start.push_back(0);
    for (uint64_t j = 0; j < active.size(); ++j) {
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

bool finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

EigenResult leadingEigenvectors(const GraphColumns& graph, const std::vector<double>& degree,
                                const std::vector<uint32_t>& active, uint32_t k, std::vector<double>& vectors) {
    const uint64_t m = active.size();
    LowerColumns lower = lowerColumns(graph, degree, active);
    vectors.assign(m * k, 0.0);

    if (m <= exactPixels) {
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

    using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
    const Eigen::Index size = Eigen::Index(m);
    Eigen::Map<const Sparse> matrix(size, size, Eigen::Index(lower.row.size()), lower.start.data(),
                                    lower.row.data(), lower.value.data());
    Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::ColMajor, int> product(matrix);
    // A subspace of about twice the vectors wanted, as the m-file's eigs had;
    // a fixed start (not Spectra's own random one) so that every run takes the
    // same steps. Where the leading eigenvalues lie too close together for
    // the first tolerance, the second gives vectors close to their space,
    // which is what k-means sees of them.
    const Eigen::Index ncv = Eigen::Index(std::min<uint64_t>(m, std::max<uint64_t>(2 * uint64_t(k) + 1, 20)));
    const std::vector<double> start(m, 1 / std::sqrt(double(m)));
    const struct {
        double tolerance;
        Eigen::Index iterations;
    } attempts[] = {{1e-5, 1000}, {1e-3, 3000}};
    for (const auto& attempt : attempts) {
        Spectra::SymEigsSolver<decltype(product)> solver(product, Eigen::Index(k), ncv);
        solver.init(start.data());
        solver.compute(Spectra::SortRule::LargestAlge, attempt.iterations, attempt.tolerance, Spectra::SortRule::LargestAlge);
        if (solver.info() != Spectra::CompInfo::Successful) continue;
        Eigen::MatrixXd u = solver.eigenvectors();
        for (uint64_t i = 0; i < m; ++i) {
            for (uint32_t c = 0; c < k; ++c) vectors[i * k + c] = u(Eigen::Index(i), Eigen::Index(c));
        }
        return finite(vectors) ? EigenResult::done : EigenResult::notFinite;
    }
    return EigenResult::notConverged;
}

}  // namespace tolvanik
