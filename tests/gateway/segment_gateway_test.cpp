// tolvanik_segment_graph's MEX entry through the stand-in host: the library's labels at the host's index width, the count and the times, progress lines shown at once, and its refusals with their identifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "segment.h"
#include "standin.h"

namespace {

// The graph of a rows x cols subgrid (numbered down its columns) of a
// picture of two levels with a fine shading, its four nearest neighbours
// joined by weights of their differences, each pixel to itself by 1.
struct Graph {
    // The graph has rows * cols nodes; the pixel at row r and column c is node c * rows + r,
    // counted from 0.
    uint64_t rows, cols;
    // Compressed columns: the entries of node j lie from colStart[j] up to, not including,
    // colStart[j + 1], so colStart holds one more element than there are nodes.
    std::vector<int64_t> colStart, rowIndex;
    std::vector<double> value;
};

Graph lattice(uint64_t rows, uint64_t cols) {
    Graph g{rows, cols, {0}, {}, {}};
    // Only the half decides how columns differ, so left and right neighbours within a half weigh
    // exp(0) = 1, while a pair across the middle differs by 0.5 and weighs exp(-25), about
    // 1.4e-11.
    auto level = [&](uint64_t r, uint64_t c) {
        return (c < cols / 2 ? 0.2 : 0.7) + 0.01 * std::sin(0.9 * double(r)) + 0.02 * double(r * 7 % 5) / 5;
    };
    for (uint64_t c = 0; c < cols; ++c) {
        for (uint64_t r = 0; r < rows; ++r) {
            // In rising rows: left, up, itself, down, right.
            const int64_t dr[] = {0, -1, 0, 1, 0}, dc[] = {-1, 0, 0, 0, 1};
            for (int k = 0; k < 5; ++k) {
                // Signed, so that a step off the first row or column gives -1 and is dropped below
                // instead of wrapping round; a corner pixel keeps 3 entries.
                const int64_t rr = int64_t(r) + dr[k], cc = int64_t(c) + dc[k];
                if (rr < 0 || cc < 0 || rr >= int64_t(rows) || cc >= int64_t(cols)) continue;
                const double d = level(r, c) - level(uint64_t(rr), uint64_t(cc));
                g.rowIndex.push_back(cc * int64_t(rows) + rr);
                g.value.push_back(k == 2 ? 1.0 : std::exp(-d * d / 0.01));
            }
            // Pushed once per pixel, neighbours or not: the running total ends this node's column
            // and starts the next.
            g.colStart.push_back(int64_t(g.rowIndex.size()));
        }
    }
    return g;
}

mxArray* sparseOf(const Graph& g) {
    const uint64_t n = g.rows * g.cols;
    mxArray* W = mxCreateSparse(mwSize(n), mwSize(n), mwSize(g.value.size()), mxREAL);
    for (size_t k = 0; k < g.value.size(); ++k) {
        W->ir[k] = mwIndex(g.rowIndex[k]);
        W->storage[k] = g.value[k];
    }
    // Up to and including n: the last element is the count of all entries.
    for (size_t j = 0; j <= n; ++j) W->jc[j] = mwIndex(g.colStart[j]);
    return W;
}

// Positional arguments in the order the gateway reads them; callers append option names and values
// in pairs, or replace one by its place, as wrongSize does with the rows at 1.
std::vector<mxArray*> inputsOf(mxArray* W, const Graph& g, double segments) {
    using standin::scalar;
    return {W, scalar(double(g.rows)), scalar(double(g.cols)), scalar(segments), mxCreateString("tile"),
            scalar(0.08), scalar(2)};
}

TEST(SegmentGateway, TheLibrarysLabelsAtTheHostsIndex) {
    const Graph g = lattice(12, 16);
    tolvanik::SegmentInputs<int64_t> in{};
    // Pointers into g and, below, into want: both vectors must outlive the library call and keep
    // their size.
    in.graph = {g.colStart.data(), g.rowIndex.data(), g.value.data(), g.rows, g.cols};
    in.segments = 4;
    std::vector<int32_t> want(g.rows * g.cols);
    tolvanik::SegmentOutput wanted{};
    wanted.labels = want.data();
    ASSERT_EQ(tolvanik::segmentGraph<int64_t>(in, wanted), tolvanik::SegmentResult::done);

    // The same labels are wanted from one thread and from three.
    for (double threads : {1.0, 3.0}) {
        standin::reset();
        std::vector<mxArray*> inputs = inputsOf(sparseOf(g), g, 4);
        inputs.push_back(mxCreateString("threads"));
        inputs.push_back(standin::scalar(threads));
        const standin::Result r = standin::call(inputs, 3);
        ASSERT_FALSE(r.failed) << r.message << r.misuse;
        const mxArray* labels = r.outputs[0];
        ASSERT_EQ(labels->rows, g.rows);
        ASSERT_EQ(labels->cols, g.cols);
        for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(labels->storage[k], double(want[k])) << k;
        EXPECT_EQ(r.outputs[1]->storage[0], double(wanted.segmentsMade));
        const mxArray* seconds = r.outputs[2];
        // The product, so that a row and a column of four times both pass.
        ASSERT_EQ(seconds->rows * seconds->cols, 4u);
        for (size_t k = 0; k < 4; ++k) EXPECT_GE(seconds->storage[k], 0.0);
        // Without progress asked for, nothing is printed or flushed.
        EXPECT_EQ(standin::printed, "");
    }
}

TEST(SegmentGateway, ProgressLinesAfterThePrefixEachShownAtOnce) {
    const Graph g = lattice(12, 16);
    standin::reset();
    std::vector<mxArray*> inputs = inputsOf(sparseOf(g), g, 4);
    // Capitalised here and in small letters in the refusals below: the option must be recognised
    // either way.
    inputs.push_back(mxCreateString("Progress"));
    inputs.push_back(standin::scalar(1));
    const standin::Result r = standin::call(inputs, 1);
    ASSERT_FALSE(r.failed) << r.message << r.misuse;
    // Each line its own, then the host's flush.
    const std::string& text = standin::printed;
    size_t at = 0;
    while (at < text.size()) {
        EXPECT_EQ(text.compare(at, 18, "tolvanik_segment: "), 0) << text;
        // The marker follows the newline directly; both together are 8 characters, so the next
        // pass starts where the next prefix must stand.
        const size_t end = text.find("\n<shown>", at);
        ASSERT_NE(end, std::string::npos) << text;
        at = end + 8;
    }
}

TEST(SegmentGateway, RefusalsWithTheirMessagesAndIdentifiers) {
    // 6 x 5 gives the 30 pixels that the cases below rely on.
    const Graph g = lattice(6, 5);
    struct Case {
        std::vector<mxArray*> inputs;
        std::string message;
    };
    standin::reset();
    // The right size for 30 pixels, so that only its being full is refused.
    mxArray* full = standin::doubles(30, 30, std::vector<double>(900, 1.0));
    std::vector<Case> cases;
    cases.push_back({inputsOf(full, g, 3), "W shall be a real sparse matrix of type DOUBLE"});
    std::vector<mxArray*> wrongSize = inputsOf(sparseOf(g), g, 3);
    // 5 * 5 = 25 rows no longer match the 30 of W.
    wrongSize[1] = standin::scalar(5);
    cases.push_back({wrongSize, "W shall be a square matrix of SUBROWS * SUBCOLS rows"});
    // Above 2, so it is the fraction that is refused.
    cases.push_back({inputsOf(sparseOf(g), g, 2.5), "SEGMENTS must be a whole number of at least 2"});
    std::vector<mxArray*> badOption = inputsOf(sparseOf(g), g, 3);
    badOption.push_back(mxCreateString("progress"));
    badOption.push_back(standin::scalar(3));
    cases.push_back({badOption, "PROGRESS shall be true or false"});
    // One segment more than the 30 pixels.
    cases.push_back({inputsOf(sparseOf(g), g, 31),
                     "tolvanik_segment:size: tile has 30 subgrid pixels, fewer than the 31 segments asked for"});
    for (const Case& c : cases) {
        const standin::Result r = standin::call(c.inputs, 1);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.misuse, "");
        EXPECT_EQ(r.message, c.message);
    }
}

}  // namespace
