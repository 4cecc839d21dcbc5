// The segmentation from the graph to labels on small images whose regions are known: each region whole, the segments asked for, the same labels every run, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "multilevel.h"
#include "segment.h"
#include "segment_message.h"

namespace {

using tolvanik::SegmentGraph;
using tolvanik::SegmentInputs;
using tolvanik::SegmentOutput;
using tolvanik::SegmentResult;

// An image of rows x cols pixels, numbered down its columns.
struct Image {
    uint64_t rows, cols;
    std::vector<double> value;
    double& at(uint64_t r, uint64_t c) { return value[c * rows + r]; }
    double at(uint64_t r, uint64_t c) const { return value[c * rows + r]; }
};

Image image(uint64_t rows, uint64_t cols, const std::function<double(double, double)>& shade) {
    Image im{rows, cols, std::vector<double>(rows * cols)};
    for (uint64_t c = 0; c < cols; ++c) {
        for (uint64_t r = 0; r < rows; ++r) im.at(r, c) = shade(double(r), double(c));
    }
    return im;
}

// The graph of every pixel joined to those within radius, as tolvanik's
// weights: 1 on the diagonal, else exp(-d2 / sigmaDist^2 - delta^2 /
// sigmaInt^2); pairs that cut names get no entry at all.
template <typename Index = int64_t>
struct Graph {
    std::vector<Index> colStart, rowIndex;
    std::vector<double> value;
    uint64_t rows = 0, cols = 0;

    SegmentGraph<Index> view() const { return {colStart.data(), rowIndex.data(), value.data(), rows, cols}; }
};

template <typename Index = int64_t>
Graph<Index> imageGraph(const Image& im, int radius = 3, double sigmaInt = 0.08,
                        const std::function<bool(uint64_t, uint64_t)>& cut = nullptr) {
    Graph<Index> g;
    g.rows = im.rows;
    g.cols = im.cols;
    const double sigmaDist = 3;
    g.colStart.push_back(0);
    for (int64_t c = 0; c < int64_t(im.cols); ++c) {
        for (int64_t r = 0; r < int64_t(im.rows); ++r) {
            uint64_t j = uint64_t(c) * im.rows + uint64_t(r);
            for (int64_t dc = -radius; dc <= radius; ++dc) {
                for (int64_t dr = -radius; dr <= radius; ++dr) {
                    int64_t rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= int64_t(im.rows) || cc >= int64_t(im.cols)) continue;
                    double d2 = double(dr * dr + dc * dc);
                    if (d2 > double(radius * radius)) continue;
                    uint64_t i = uint64_t(cc) * im.rows + uint64_t(rr);
                    if (i != j && cut && cut(i, j)) continue;
                    double delta = im.value[i] - im.value[j];
                    g.rowIndex.push_back(Index(i));
                    g.value.push_back(i == j ? 1.0
                                             : std::exp((-d2) * (1 / (sigmaDist * sigmaDist)) -
                                                        (delta * delta) * (1 / (sigmaInt * sigmaInt))));
                }
            }
            g.colStart.push_back(Index(g.rowIndex.size()));
        }
    }
    return g;
}

template <typename Index>
SegmentResult run(const Graph<Index>& g, uint32_t segments, std::vector<int32_t>& labels, SegmentOutput& out) {
    labels.assign(g.rows * g.cols, -1);
    out.labels = labels.data();
    return tolvanik::segmentGraph(SegmentInputs<Index>{g.view(), segments}, out);
}

// Each region (a number for each pixel, -1 for pixels free to go anywhere)
// in one segment, and no two regions in the same one.
void expectRegionsWhole(const std::vector<int32_t>& labels, const std::vector<int>& region) {
    std::map<int, std::set<int32_t>> labelsOf;
    std::map<int32_t, std::set<int>> regionsOf;
    for (uint64_t j = 0; j < labels.size(); ++j) {
        if (region[j] < 0) continue;
        labelsOf[region[j]].insert(labels[j]);
        regionsOf[labels[j]].insert(region[j]);
    }
    for (const auto& [r, set] : labelsOf) EXPECT_EQ(set.size(), 1u) << "region " << r << " is split";
    for (const auto& [l, set] : regionsOf) EXPECT_EQ(set.size(), 1u) << "segment " << l << " holds several regions";
}

struct Case {
    const char* name;
    Image im;
    std::vector<int> region;  // by pixel
    uint32_t segments;
    uint32_t made;  // segments the result has
    std::function<bool(uint64_t, uint64_t)> cut;
};

std::vector<int> regions(const Image& im, const std::function<int(double, double)>& of) {
    std::vector<int> region(im.rows * im.cols);
    for (uint64_t c = 0; c < im.cols; ++c) {
        for (uint64_t r = 0; r < im.rows; ++r) region[c * im.rows + r] = of(double(r), double(c));
    }
    return region;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    // Two halves with no weight at all between them, and a fine texture on
    // each, which the eigenvectors of one graph would not keep apart from
    // the cut: as many pieces as segments, one segment each.
    {
        auto shade = [](double r, double c) { return 0.5 + 0.05 * std::sin(1.7 * r) * std::cos(1.3 * c); };
        Image im = image(20, 24, shade);
        auto half = [](double, double c) { return c < 12 ? 0 : 1; };
        uint64_t rows = im.rows;
        auto cut = [rows](uint64_t i, uint64_t j) { return (i / rows < 12) != (j / rows < 12); };
        all.push_back({"two halves with no weight between", im, regions(im, half), 2, 2, cut});
    }
    // Two halves, the larger with a disc joined to its ground by weights of
    // about 2e-3: three segments among two pieces, two of them the larger's,
    // neither half shared with the other.
    {
        auto disc = [](double r, double c) { return (r - 10) * (r - 10) + (c - 20) * (c - 20) < 25; };
        auto shade = [disc](double r, double c) { return disc(r, c) ? 0.5 : 0.3; };
        Image im = image(20, 32, shade);
        auto region = [disc](double r, double c) { return c < 10 ? 0 : disc(r, c) ? 2 : 1; };
        uint64_t rows = im.rows;
        auto cut = [rows](uint64_t i, uint64_t j) { return (i / rows < 10) != (j / rows < 10); };
        all.push_back({"three segments among two pieces", im, regions(im, region), 3, 3, cut});
    }
    // Three levels in a row, joined across their edges by weights of about
    // 1e-6: one piece, split by its eigenvectors.
    {
        auto level = [](double, double c) { return c < 10 ? 0 : c < 20 ? 1 : 2; };
        Image im = image(16, 30, [level](double r, double c) { return 0.2 + 0.3 * level(r, c) + 0.01 * std::sin(r); });
        all.push_back({"three levels in a row", im, regions(im, level), 3, 3, nullptr});
    }
    // Two discs on a shaded ground.
    {
        auto which = [](double r, double c) {
            if ((r - 12) * (r - 12) + (c - 10) * (c - 10) < 36) return 1;
            if ((r - 14) * (r - 14) + (c - 30) * (c - 30) < 49) return 2;
            return 0;
        };
        Image im = image(28, 40, [which](double r, double c) {
            int w = which(r, c);
            return w == 1 ? 0.85 : w == 2 ? 0.55 : 0.1 + 0.002 * c;
        });
        all.push_back({"two discs on a ground", im, regions(im, which), 3, 3, nullptr});
    }
    // A speck: one pixel far brighter than all around it, which nothing
    // joins, and a pair of them side by side, in a picture of two levels. No
    // segment is spent on them; they take their ground's.
    {
        auto level = [](double, double c) { return c < 12 ? 0 : 1; };
        Image im = image(20, 24, [level](double, double c) { return level(0, c) ? 0.6 : 0.2; });
        im.at(5, 5) = 1.0;
        im.at(14, 18) = 0.0;
        im.at(15, 18) = 0.0;
        std::vector<int> region = regions(im, level);
        all.push_back({"specks", im, region, 2, 2, nullptr});
    }
    // Four blocks with no weight between any two, two segments: the
    // smallest blocks join others until there are two, each block whole.
    {
        auto block = [](double r, double c) { return (r < 10 ? 0 : 2) + (c < 14 ? 0 : 1); };
        Image im = image(20, 24, [block](double r, double c) { return 0.3 + 0.1 * block(r, c); });
        uint64_t rows = im.rows;
        auto cut = [rows](uint64_t i, uint64_t j) {
            auto b = [rows](uint64_t p) { return (p % rows < 10 ? 0 : 2) + (p / rows < 14 ? 0 : 1); };
            return b(i) != b(j);
        };
        Case c{"four pieces, two segments", im, std::vector<int>(rows * im.cols, -1), 2, 2, cut};
        all.push_back(c);
    }
    // A small island cut off from the larger of two levels by no weight at
    // all: no segment of its own, but it stays whole, in its level's.
    {
        auto island = [](double r, double c) { return r >= 3 && r < 6 && c >= 17 && c < 20; };
        auto level = [](double, double c) { return c < 12 ? 0 : 1; };
        Image im = image(24, 28, [level](double, double c) { return 0.2 + 0.4 * level(0, c); });
        uint64_t rows = im.rows;
        auto inIsland = [rows, island](uint64_t p) { return island(double(p % rows), double(p / rows)); };
        auto cut = [inIsland](uint64_t i, uint64_t j) { return inIsland(i) != inIsland(j); };
        all.push_back({"an island", im, regions(im, level), 2, 2, cut});
    }
    // Groups of 3 x 3 pixels on a ground of two levels (one piece: the
    // levels are joined by weights of about 5e-5), joined to each other
    // strongly and to their ground by weights of about 1e-6, above the floor:
    // nearly cut off, each would take a leading eigenvector before the
    // levels' and be a segment of its own, far smaller than an even share but
    // no speck. They are set aside and take their level's.
    {
        auto level = [](double, double c) { return c < 16 ? 0 : 1; };
        auto inGroup = [](double r, double c) {
            return (r >= 4 && r < 7 && c >= 4 && c < 7) || (r >= 14 && r < 17 && c >= 22 && c < 25) ||
                   (r >= 12 && r < 15 && c >= 8 && c < 11);
        };
        Image im = image(24, 30, [level, inGroup](double r, double c) {
            return (level(r, c) ? 0.55 : 0.3) + (inGroup(r, c) ? 0.3 : 0.0);
        });
        all.push_back({"groups nearly cut off", im, regions(im, level), 2, 2, nullptr});
    }
    // Three levels on a graph of more pixels than the dense solver takes:
    // the Lanczos solver's eigenvectors.
    {
        auto level = [](double, double c) { return c < 15 ? 0 : c < 30 ? 1 : 2; };
        Image im = image(30, 45, [level](double r, double c) { return 0.2 + 0.3 * level(r, c) + 0.01 * std::cos(r + c); });
        all.push_back({"three levels, iterative", im, regions(im, level), 3, 3, nullptr});
    }
    return all;
}

TEST(Segment, RegionsWholeInTheSegmentsAsked) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Graph<> g = imageGraph(c.im, 3, 0.08, c.cut);
        std::vector<int32_t> labels;
        SegmentOutput out{};
        ASSERT_EQ(run(g, c.segments, labels, out), SegmentResult::done);
        EXPECT_EQ(out.segmentsMade, c.made);
        std::set<int32_t> distinct(labels.begin(), labels.end());
        EXPECT_EQ(distinct.size(), c.made);
        EXPECT_EQ(*distinct.begin(), 1);
        EXPECT_EQ(*distinct.rbegin(), int32_t(c.made));
        expectRegionsWhole(labels, c.region);
        // A piece with no weight to the rest is never shared with it: each
        // component of the cut graph lies in one segment where segments are
        // not more than pieces.
        if (c.cut && c.segments == 2) {
            for (uint64_t j = 0; j < labels.size(); ++j) {
                for (auto e = g.colStart[j]; e < g.colStart[j + 1]; ++e) {
                    if (g.value[e] > 1e-8) {
                        EXPECT_EQ(labels[j], labels[g.rowIndex[e]]) << "pixels " << j << ", " << g.rowIndex[e];
                    }
                }
            }
        }
        // No segment is a speck.
        std::map<int32_t, int> sizes;
        for (int32_t l : labels) ++sizes[l];
        for (const auto& [l, size] : sizes) EXPECT_GE(size, 20) << "segment " << l;
    }
}

// The specks and the island take the segment of the pixels around them.
TEST(Segment, SetAsideTakesItsSurroundings) {
    std::vector<Case> all = cases();
    for (const char* name : {"specks", "an island"}) {
        SCOPED_TRACE(name);
        const Case* c = nullptr;
        for (const Case& k : all) c = std::string(k.name) == name ? &k : c;
        std::vector<int32_t> labels;
        SegmentOutput out{};
        ASSERT_EQ(run(imageGraph(c->im, 3, 0.08, c->cut), c->segments, labels, out), SegmentResult::done);
        auto at = [&](uint64_t r, uint64_t col) { return labels[col * c->im.rows + r]; };
        if (c->im.at(5, 5) == 1.0) {
            EXPECT_EQ(at(5, 5), at(5, 6));
            EXPECT_EQ(at(14, 18), at(14, 20));
            EXPECT_EQ(at(15, 18), at(15, 20));
        } else {
            for (uint64_t r = 3; r < 6; ++r) {
                for (uint64_t col = 17; col < 20; ++col) EXPECT_EQ(at(r, col), at(10, 20));
            }
        }
    }
}

// The same graph gives the same labels every run and at every index type.
TEST(Segment, SameLabelsEveryRunAndIndex) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> first, second, narrow, unsignedWide;
        SegmentOutput out{};
        Graph<> g = imageGraph(c.im, 3, 0.08, c.cut);
        ASSERT_EQ(run(g, c.segments, first, out), SegmentResult::done);
        ASSERT_EQ(run(g, c.segments, second, out), SegmentResult::done);
        ASSERT_EQ(run(imageGraph<int32_t>(c.im, 3, 0.08, c.cut), c.segments, narrow, out), SegmentResult::done);
        ASSERT_EQ(run(imageGraph<uint64_t>(c.im, 3, 0.08, c.cut), c.segments, unsignedWide, out), SegmentResult::done);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first, narrow);
        EXPECT_EQ(first, unsignedWide);
    }
}

// The labels are the same for every thread count: on the small cases, and
// on a piece of more rows than k-means takes in one chunk of its work.
TEST(Segment, SameLabelsForEveryThreadCount) {
    std::vector<Case> all = cases();
    auto disc = [](double r, double c) { return (r - 60) * (r - 60) + (c - 50) * (c - 50) < 900; };
    Image large = image(130, 142, [disc](double r, double c) {
        return (disc(r, c) ? 0.45 : 0.3) + 0.04 * std::sin(0.3 * r) * std::cos(0.2 * c) + 0.002 * c;
    });
    all.push_back({"a disc on a ground, one piece of 18460 pixels", large, {}, 4, 4, nullptr});
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        Graph<> g = imageGraph(c.im, 3, 0.08, c.cut);
        std::vector<int32_t> one, four(g.rows * g.cols);
        SegmentOutput out{};
        ASSERT_EQ(run(g, c.segments, one, out), SegmentResult::done);
        SegmentInputs<int64_t> in{g.view(), c.segments, 4};
        out.labels = four.data();
        ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
        EXPECT_EQ(four, one);
    }
}

// Collects the progress lines of a call.
struct Lines {
    std::vector<std::string> said;
    static void line(void* context, const char* text) { static_cast<Lines*>(context)->said.push_back(text); }
};

// The lines of the steps, without those of the steps inside a piece's
// eigenvectors by levels (which come before its eigenvectors' line).
std::vector<std::string> stepLines(const std::vector<std::string>& lines) {
    std::vector<std::string> steps;
    for (const std::string& line : lines) {
        if (line.rfind("level", 0) != 0 && line.rfind("preconditioner", 0) != 0) steps.push_back(line);
    }
    return steps;
}

// A line for each step in the order of the steps: the pieces, then for each
// piece given several segments its eigenvectors and its k-means (again, in
// rounds after the first, where specks were taken out), and last the labels
// of the pixels set aside; each with its time, no trailing punctuation, and
// the labels those of a call that shows nothing.
TEST(Segment, ProgressLines) {
    const std::regex timed(".*: [0-9]+\\.[0-9]{2} s(, factor [0-9]+\\.[0-9]{2} s)?");
    const std::regex eigen("eigenvectors of piece ([0-9]+) of ([0-9]+)(, round [0-9]+)? \\([0-9]+ pixels, [0-9]+ vectors\\): .*");
    const std::regex kmeans("k-means of piece ([0-9]+) of ([0-9]+)(, round [0-9]+)? \\([0-9]+ rows, [0-9]+ clusters, [0-9]+ pixels in specks\\): .*");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Graph<> g = imageGraph(c.im, 3, 0.08, c.cut);
        std::vector<int32_t> quiet, labels(g.rows * g.cols);
        SegmentOutput out{};
        ASSERT_EQ(run(g, c.segments, quiet, out), SegmentResult::done);
        Lines lines;
        SegmentInputs<int64_t> in{g.view(), c.segments, 1, {}, {Lines::line, &lines}};
        out.labels = labels.data();
        ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
        EXPECT_EQ(labels, quiet);
        for (const std::string& line : lines.said) EXPECT_TRUE(std::regex_match(line, timed)) << line;
        const std::vector<std::string> said = stepLines(lines.said);
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said.front().rfind("pieces: ", 0), 0u) << said.front();
        EXPECT_EQ(said.back().rfind("labels of the pixels set aside (", 0), 0u) << said.back();
        // Between them, pairs of eigenvectors and k-means of the same piece,
        // pieces in turn.
        ASSERT_EQ(said.size() % 2, 0u);
        std::string last = "0";
        for (uint64_t i = 1; i + 1 < said.size(); i += 2) {
            std::smatch e, k;
            ASSERT_TRUE(std::regex_match(said[i], e, eigen)) << said[i];
            ASSERT_TRUE(std::regex_match(said[i + 1], k, kmeans)) << said[i + 1];
            EXPECT_EQ(e[1].str() + e[2].str() + e[3].str(), k[1].str() + k[2].str() + k[3].str());
            EXPECT_GE(std::stoi(e[1].str()), std::stoi(last));
            EXPECT_LE(std::stoi(e[1].str()), std::stoi(e[2].str()));
            last = e[1].str();
        }
    }
    // Three levels, one piece, its segments by its eigenvectors: the numbers of each step.
    const std::vector<Case> all = cases();
    const Case& levels = all[2];
    Lines lines;
    Graph<> g = imageGraph(levels.im, 3, 0.08, levels.cut);
    std::vector<int32_t> labels(g.rows * g.cols);
    SegmentOutput out{};
    out.labels = labels.data();
    SegmentInputs<int64_t> in{g.view(), 3, 1, {}, {Lines::line, &lines}};
    ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
    const std::vector<std::string> said = stepLines(lines.said);
    ASSERT_EQ(said.size(), 4u);
    const char* starts[] = {"pieces: 1 pieces, 0 pixels set aside: ",
                            "eigenvectors of piece 1 of 1 (480 pixels, 3 vectors): ",
                            "k-means of piece 1 of 1 (480 rows, 3 clusters, 0 pixels in specks): ",
                            "labels of the pixels set aside (0 pixels): "};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(said[i].rfind(starts[i], 0), 0u) << said[i];
}

// Levels joined only by weights under the floor are pieces: as many as
// segments, each takes one whole, with no eigenvectors at all.
TEST(Segment, PiecesUnderTheFloorNeedNoEigenvectors) {
    Image im = image(20, 30, [](double r, double c) { return (c < 18 ? 0.2 : 0.6) + 0.002 * std::sin(r + c); });
    Graph<> g = imageGraph(im);
    double weakest = 1, across = 0;
    for (uint64_t j = 0; j < im.rows * im.cols; ++j) {
        for (auto e = g.colStart[j]; e < g.colStart[j + 1]; ++e) {
            bool crosses = (j / im.rows < 18) != (uint64_t(g.rowIndex[e]) / im.rows < 18);
            if (crosses) across = std::max(across, g.value[e]);
            if (!crosses) weakest = std::min(weakest, g.value[e]);
        }
    }
    ASSERT_TRUE(across > 0 && across < tolvanik::pieceFloor && weakest > 0.1);
    std::vector<int32_t> labels;
    SegmentOutput out{};
    ASSERT_EQ(run(g, 2, labels, out), SegmentResult::done);
    EXPECT_EQ(out.seconds.eigenvectors, 0.0);
    expectRegionsWhole(labels, regions(im, [](double, double c) { return c < 18 ? 0 : 1; }));
}

// A graph of nothing but tiny pieces (blocks of 2 x 2 pixels with no weight
// between any two, each far smaller than an even share, so none is set
// aside): the smallest join others until there are as many as segments,
// each block whole, and every segment made.
TEST(Segment, TinyPiecesOnly) {
    for (uint32_t segments : {2u, 5u}) {
        SCOPED_TRACE(segments);
        Image im = image(40, 60, [](double r, double c) { return 0.5 + 0.01 * std::sin(r * 7 + c * 3); });
        const uint64_t rows = im.rows;
        auto block = [rows](uint64_t p) { return (p % rows) / 2 + 1000 * ((p / rows) / 2); };
        Graph<> g = imageGraph(im, 2, 0.08, [block](uint64_t i, uint64_t j) { return block(i) != block(j); });
        std::vector<int32_t> labels;
        SegmentOutput out{};
        ASSERT_EQ(run(g, segments, labels, out), SegmentResult::done);
        EXPECT_EQ(out.segmentsMade, segments);
        std::map<uint64_t, std::set<int32_t>> labelsOf;
        for (uint64_t j = 0; j < labels.size(); ++j) labelsOf[block(j)].insert(labels[j]);
        for (const auto& [b, set] : labelsOf) EXPECT_EQ(set.size(), 1u) << "block " << b;
    }
}

// A stop hook that says stop at its given ask (never where that is 0), counting them.
struct StopAt {
    uint64_t at = 0, asks = 0;
    static bool stopNow(void* context) {
        auto* self = static_cast<StopAt*>(context);
        return ++self->asks == self->at;
    }
};

// The hook is asked all through the steps: stopping at any ask ends the call
// with stopped, and a hook that never stops changes no label.
TEST(Segment, Stops) {
    std::vector<Case> all = cases();
    const Case& c = all.back();  // three levels, through the iterative solver
    Graph<> g = imageGraph(c.im, 3, 0.08, c.cut);
    std::vector<int32_t> plain, labels(g.rows * g.cols);
    SegmentOutput out{};
    ASSERT_EQ(run(g, c.segments, plain, out), SegmentResult::done);
    StopAt never;
    out.labels = labels.data();
    SegmentInputs<int64_t> in{g.view(), c.segments, 1, {StopAt::stopNow, &never}};
    ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
    EXPECT_EQ(labels, plain);
    // Products, solves with a factor and k-means rounds: some asks (dozens
    // where the factor's solves are the eigensolver's products).
    ASSERT_GT(never.asks, 5u);
    for (uint64_t at : {uint64_t{1}, uint64_t{2}, never.asks / 2, never.asks - 1, never.asks}) {
        StopAt hook{at};
        SegmentInputs<int64_t> stopping{g.view(), c.segments, 1, {StopAt::stopNow, &hook}};
        EXPECT_EQ(tolvanik::segmentGraph(stopping, out), SegmentResult::stopped) << "at ask " << at;
        EXPECT_EQ(hook.asks, at);
    }
}

// A hook that notes, for each ask, the step it came in (the progress lines
// said before it), and says stop at its given ask (never where that is 0).
struct StepAsks {
    uint64_t at = 0;
    std::vector<uint64_t> stepOf;  // by ask, from 0
    uint64_t lines = 0;
    static bool stopNow(void* context) {
        auto* self = static_cast<StepAsks*>(context);
        self->stepOf.push_back(self->lines);
        return self->stepOf.size() == self->at;
    }
    static void line(void* context, const char*) { ++static_cast<StepAsks*>(context)->lines; }
};

// Every step asks the hook, the levels' and the single-threaded passes'
// among them: a stop at the first or the last ask of any step ends the call
// with stopped, after just that many asks, on one thread as on four; a hook
// that never stops changes no label.
TEST(Segment, StopsInEveryStep) {
    std::vector<Case> all = cases();
    auto disc = [](double r, double c) { return (r - 60) * (r - 60) + (c - 50) * (c - 50) < 900; };
    Image large = image(130, 142, [disc](double r, double c) {
        return (disc(r, c) ? 0.45 : 0.3) + 0.04 * std::sin(0.3 * r) * std::cos(0.2 * c) + 0.002 * c;
    });
    // Through the levels (a piece of more than 12000 pixels), and, in the
    // exact build, through pixels set aside ("specks").
    const Case* specks = nullptr;
    for (const Case& c : all) specks = std::string(c.name) == "specks" ? &c : specks;
    ASSERT_NE(specks, nullptr);
    const Case levels{"a disc on a ground, one piece of 18460 pixels", large, {}, 4, 4, nullptr};
    for (const Case* c : {specks, &levels}) {
        SCOPED_TRACE(c->name);
        Graph<> g = imageGraph(c->im, 3, 0.08, c->cut);
        std::vector<int32_t> plain, labels(g.rows * g.cols);
        SegmentOutput out{};
        ASSERT_EQ(run(g, c->segments, plain, out), SegmentResult::done);
        StepAsks never;
        out.labels = labels.data();
        SegmentInputs<int64_t> in{g.view(), c->segments, 1, {StepAsks::stopNow, &never}, {StepAsks::line, &never}};
        ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
        EXPECT_EQ(labels, plain);
        // Each step's first and last ask (numbered from 1); every step that
        // a line ends has some.
        std::map<uint64_t, std::pair<uint64_t, uint64_t>> asksOf;
        for (uint64_t a = 0; a < never.stepOf.size(); ++a) {
            auto [it, fresh] = asksOf.try_emplace(never.stepOf[a], a + 1, a + 1);
            it->second.second = a + 1;
        }
        for (uint64_t step = 0; step < never.lines; ++step) EXPECT_EQ(asksOf.count(step), 1u) << "step " << step;
        for (const auto& [step, asks] : asksOf) {
            for (uint64_t at : {asks.first, asks.second}) {
                StepAsks hook;
                hook.at = at;
                SegmentInputs<int64_t> stopping{g.view(), c->segments, 1, {StepAsks::stopNow, &hook}};
                EXPECT_EQ(tolvanik::segmentGraph(stopping, out), SegmentResult::stopped) << "step " << step << ", ask " << at;
                EXPECT_EQ(hook.stepOf.size(), at);
            }
        }
        // On four threads the asks between chunks depend on which thread
        // takes which: a stop halfway still ends the call.
        StepAsks halfway;
        halfway.at = never.stepOf.size() / 2;
        SegmentInputs<int64_t> threaded{g.view(), c->segments, 4, {StepAsks::stopNow, &halfway}};
        EXPECT_EQ(tolvanik::segmentGraph(threaded, out), SegmentResult::stopped);
    }
}

// The single-threaded passes over the graph ask at least every 65536
// columns: on a graph of 300000 pixels the pieces' step (reading the graph,
// the degrees, the union-find passes) asks more than three times the
// columns over 65536, and the levels' construction more than twice; the call
// is stopped at the first ask after the levels' line, sparing the rest.
TEST(Segment, AsksEverySoManyColumns) {
    Image im = image(600, 500, [](double r, double c) { return 0.3 + 0.2 * (r > 300) + 0.01 * std::sin(r + 2 * c); });
    Graph<> g = imageGraph(im, 1);
    struct Counts {
        uint64_t lines = 0, levelsLine = 0;
        std::vector<uint64_t> asks;  // by step
        static bool stopNow(void* context) {
            auto* self = static_cast<Counts*>(context);
            self->asks.resize(self->lines + 1, 0);
            ++self->asks[self->lines];
            return self->levelsLine != 0;
        }
        static void line(void* context, const char* text) {
            auto* self = static_cast<Counts*>(context);
            ++self->lines;
            if (std::string(text).rfind("levels", 0) == 0) self->levelsLine = self->lines;
        }
    } counts;
    std::vector<int32_t> labels(g.rows * g.cols);
    SegmentOutput out{};
    out.labels = labels.data();
    SegmentInputs<int64_t> in{g.view(), 2, 1, {Counts::stopNow, &counts}, {Counts::line, &counts}};
    ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::stopped);
    const uint64_t passes = (g.rows * g.cols) / 65536;
    ASSERT_GE(counts.levelsLine, 2u);  // the pieces' line, then the levels'
    EXPECT_GT(counts.asks[0], 3 * passes);
    EXPECT_GT(counts.asks[counts.levelsLine - 1], 2 * passes);
}

// A graph of a few pixels, where every segment k-means makes is under the
// speck size: it still ends, with the segments asked for.
TEST(Segment, FewPixels) {
    Image im = image(3, 3, [](double r, double c) { return 0.5 + 0.04 * std::sin(3 * r + 7 * c); });
    std::vector<int32_t> labels;
    SegmentOutput out{};
    ASSERT_EQ(run(imageGraph(im, 2), 3, labels, out), SegmentResult::done);
    EXPECT_EQ(std::set<int32_t>(labels.begin(), labels.end()).size(), 3u);
    for (uint64_t rows : {1, 2, 5}) {
        ASSERT_EQ(run(imageGraph(image(rows, 2, [](double, double) { return 0.5; }), 1), 2, labels, out), SegmentResult::done);
        for (int32_t l : labels) EXPECT_TRUE(l == 1 || l == 2);
    }
}

// Each refusal, with its count and its message.
TEST(Segment, Refusals) {
    Image flat = image(6, 5, [](double, double) { return 0.5; });
    Image specks = image(6, 5, [](double r, double c) { return std::fmod(0.37 * (r + 6 * c), 1.0); });
    Graph<> good = imageGraph(flat, 2);
    Graph<> withNaN = good;
    withNaN.value[7] = NAN;  // in column 0 or 1: counts in the row's degree
    Graph<> alone = imageGraph(specks, 0);  // the diagonal alone: nothing joins anything
    Graph<> falling = good, pastEnd = good, negative = good, below = good, empty = good;
    // A weight below 0 in two columns (its pair too: the matrix stays symmetric).
    below.value[1] = -0.2;
    for (uint64_t e = uint64_t(below.colStart[below.rowIndex[1]]); e < uint64_t(below.colStart[below.rowIndex[1] + 1]); ++e) {
        if (below.rowIndex[e] == 0) below.value[e] = -0.2;
    }
    // No weights at all, not even the self-weights: nothing is joined.
    for (double& v : empty.value) v = 0;
    falling.colStart[3] = falling.colStart[2] - 1;
    pastEnd.rowIndex[4] = 30;
    negative.rowIndex[0] = -1;
    Graph<> tooSmall = good;
    tooSmall.rows = 2;
    tooSmall.cols = 2;
    tooSmall.colStart.resize(5);
    struct Refusal {
        const char* name;
        const Graph<>* graph;
        uint32_t segments;
        SegmentResult result;
        uint64_t count;
        std::string message;
    } refusals[] = {
        {"one segment", &good, 1, SegmentResult::fewSegments, 0, "SEGMENTS must be a whole number of at least 2"},
        {"fewer pixels", &tooSmall, 6, SegmentResult::fewPixels, 4, "tile has 4 subgrid pixels, fewer than the 6 segments asked for"},
        {"NaN", &withNaN, 2, SegmentResult::nanWeights, 1, "the affinity matrix of tile has NaN weights in 1 columns (NaN pixels?)"},
        {"nothing joined", &alone, 2, SegmentResult::fewJoined, 0,
         "tile has 0 subgrid pixels joined to others, fewer than the 2 segments asked for"},
        {"no weights", &empty, 2, SegmentResult::fewJoined, 0,
         "tile has 0 subgrid pixels joined to others, fewer than the 2 segments asked for"},
        {"weights below 0", &below, 2, SegmentResult::negativeWeights, 2,
         "the affinity matrix of tile has weights below 0 in 2 columns"},
        {"falling starts", &falling, 2, SegmentResult::malformedGraph, 0,
         "the affinity matrix of tile is not a sparse matrix of its subgrid's pixels"},
        {"row past the end", &pastEnd, 2, SegmentResult::malformedGraph, 0,
         "the affinity matrix of tile is not a sparse matrix of its subgrid's pixels"},
        {"negative row", &negative, 2, SegmentResult::malformedGraph, 0,
         "the affinity matrix of tile is not a sparse matrix of its subgrid's pixels"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        std::vector<int32_t> labels;
        SegmentOutput out{};
        ASSERT_EQ(run(*r.graph, r.segments, labels, out), r.result);
        EXPECT_EQ(out.count, r.count);
        EXPECT_EQ(tolvanik::segmentMessageText(r.result, {"tile", r.segments, 0.08, 2}, out), r.message);
    }
    SegmentOutput out{};
    EXPECT_EQ(tolvanik::segmentMessageText(SegmentResult::notConverged, {"a.png", 8, 0.08, 2}, out),
              "the eigenvectors did not converge for a.png; ask for fewer segments (now 8), give a larger \"sigmaInt\" "
              "(now 0.08), which joins more pixels, or take a larger step (now 2)");
}

// The labels that the m-file tolvanik_segment gives four small pictures at
// step 1 (octave_labels.m writes them): the same segments from the same
// graph, and numbered the same where the graph is one piece (the tile; on the
// others, whose discs are pieces of their own, the pieces number them).
TEST(Segment, AsTheMFile) {
    std::istringstream fixture(
#include "octave_labels.inc"
    );
    std::string line;
    std::getline(fixture, line);
    int cases = 0;
    std::string name;
    uint64_t rows, cols;
    int radius;
    uint32_t segments;
    while (fixture >> name >> rows >> cols >> radius >> segments) {
        SCOPED_TRACE(name);
        Image im{rows, cols, std::vector<double>(rows * cols)};
        for (double& v : im.value) fixture >> v;
        std::string digits;
        fixture >> digits;
        ASSERT_EQ(digits.size(), rows * cols);
        std::vector<int32_t> expected, labels;
        for (char d : digits) expected.push_back(d - '0');
        SegmentOutput out{};
        ASSERT_EQ(run(imageGraph(im, radius), segments, labels, out), SegmentResult::done);
        if (name == "tile") EXPECT_EQ(labels, expected);
        // One segment of the m-file's for each of ours, and the other way round.
        std::map<int32_t, std::set<int32_t>> theirs, ours;
        for (uint64_t j = 0; j < labels.size(); ++j) {
            theirs[labels[j]].insert(expected[j]);
            ours[expected[j]].insert(labels[j]);
        }
        EXPECT_EQ(theirs.size(), segments);
        EXPECT_EQ(ours.size(), segments);
        for (const auto& [l, set] : theirs) EXPECT_EQ(set.size(), 1u) << "segment " << l;
        for (const auto& [l, set] : ours) EXPECT_EQ(set.size(), 1u) << "the m-file's segment " << l;
        ++cases;
    }
    EXPECT_EQ(cases, 4);
}

}  // namespace

// The normalized cut of labels on the graph: the sum over segments of the
// weights leaving each, over its volume.
template <typename Index>
double normalizedCut(const Graph<Index>& g, const std::vector<int32_t>& labels) {
    const int32_t most = *std::max_element(labels.begin(), labels.end());
    std::vector<double> volume(uint64_t(most) + 1, 0.0), cut(uint64_t(most) + 1, 0.0);
    for (uint64_t j = 0; j < labels.size(); ++j) {
        for (Index e = g.colStart[j]; e < g.colStart[j + 1]; ++e) {
            volume[labels[j]] += g.value[e];
            if (labels[g.rowIndex[e]] != labels[j]) cut[labels[j]] += g.value[e];
        }
    }
    double sum = 0;
    for (int32_t l = 1; l <= most; ++l) sum += cut[l] / volume[l];
    return sum;
}

// A picture large enough for the eigenvectors by levels: discs and a bar of
// several levels on a shaded ground, with a texture. The same labels for
// every thread count, every region whole, and a cut as good as that of the
// exact eigenvectors.
TEST(Segment, LevelsAsGoodAsExact) {
    auto shade = [](double r, double c) {
        double v = 0.2 + 0.002 * c;
        if ((r - 40) * (r - 40) + (c - 45) * (c - 45) < 400) v = 0.8;
        if ((r - 90) * (r - 90) + (c - 90) * (c - 90) < 300) v = 0.55;
        if (std::fabs(r - 100) < 8 && c > 10 && c < 60) v = 0.95;
        return v + 0.02 * std::sin(1.9 * r) * std::cos(1.4 * c);
    };
    Image im = image(125, 130, shade);
    Graph<> g = imageGraph(im, 3);
    std::vector<int32_t> exact(im.rows * im.cols);
    SegmentOutput out{};
    out.labels = exact.data();
    SegmentInputs<int64_t> in{g.view(), 5};
    in.exact = true;
    ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
    const double exactCut = normalizedCut(g, exact);
    std::vector<int32_t> first;
    for (uint32_t threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        std::vector<int32_t> labels(im.rows * im.cols);
        out.labels = labels.data();
        in.exact = false;
        in.threads = threads;
        ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
        EXPECT_EQ(out.segmentsMade, 5u);
        EXPECT_LE(normalizedCut(g, labels), 1.02 * exactCut);
        if (first.empty()) first = labels;
        EXPECT_EQ(labels, first);
    }
    // The levels' own steps, each with its line, before the piece's eigenvectors.
    Lines lines;
    std::vector<int32_t> labels(im.rows * im.cols);
    out.labels = labels.data();
    in.progress = {Lines::line, &lines};
    ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
    EXPECT_EQ(labels, first);
    const std::regex levels("levels: ([0-9]+), the coarsest of [0-9]+ pixels: .*");
    std::smatch count;
    ASSERT_GE(lines.said.size(), 4u);
    ASSERT_TRUE(std::regex_match(lines.said[1], count, levels)) << lines.said[1];
    const std::string n = count[1].str();
    EXPECT_EQ(lines.said[2].rfind("level " + n + " of " + n + " (", 0), 0u) << lines.said[2];
    EXPECT_NE(lines.said[2].find("exact eigenvectors: "), std::string::npos) << lines.said[2];
    EXPECT_EQ(lines.said[3].rfind("preconditioner of the levels: ", 0), 0u) << lines.said[3];
    // The ground's piece, from the coarsest level down to the first.
    EXPECT_EQ(lines.said[3 + std::stoi(n) - 1].rfind("level 1 of " + n + " (14270 pixels), ", 0), 0u);
    EXPECT_EQ(lines.said[3 + std::stoi(n)].rfind("eigenvectors of piece 1 of 1 (14270 pixels, 3 vectors): ", 0), 0u)
        << lines.said[3 + std::stoi(n)];
    // The discs and the bar whole, each apart from the ground.
    std::vector<int> region = regions(im, [&](double r, double c) {
        if ((r - 40) * (r - 40) + (c - 45) * (c - 45) < 380) return 1;
        if ((r - 90) * (r - 90) + (c - 90) * (c - 90) < 280) return 2;
        if (std::fabs(r - 100) < 7 && c > 11 && c < 59) return 3;
        return -1;
    });
    expectRegionsWhole(first, region);
}

// A piece of at most multilevelPixels pixels whose factor would take long (a
// smooth picture at a large radius, where the factor fills in) takes the
// levels too, with a cut as good as the exact way's and the same labels for
// every thread count; one whose factor is small still takes the exact way.
TEST(Segment, FactorOverItsLimitTakesTheLevels) {
    auto smooth = [](double r, double c) { return 0.3 + 0.002 * c + 0.1 * std::sin(0.05 * r) * std::cos(0.04 * c); };
    const struct {
        uint64_t side;
        int radius;
        bool levels;
    } cases[] = {{100, 6, true}, {60, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " pixels a side, radius " + std::to_string(c.radius));
        Image im = image(c.side, c.side, smooth);
        Graph<> g = imageGraph(im, c.radius);
        std::vector<int32_t> exact(im.rows * im.cols);
        SegmentOutput out{};
        out.labels = exact.data();
        SegmentInputs<int64_t> in{g.view(), 4};
        in.exact = true;
        ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
        const double exactCut = normalizedCut(g, exact);
        in.exact = false;
        std::vector<int32_t> first;
        for (uint32_t threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            Lines lines;
            std::vector<int32_t> labels(im.rows * im.cols);
            out.labels = labels.data();
            in.threads = threads;
            in.progress = {Lines::line, &lines};
            ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
            const bool byLevels = std::any_of(lines.said.begin(), lines.said.end(),
                                              [](const std::string& line) { return line.rfind("levels: ", 0) == 0; });
            // The levels variant takes them on every piece of these sizes.
            if (im.rows * im.cols <= tolvanik::multilevelPixels) EXPECT_EQ(byLevels, c.levels);
            EXPECT_LE(normalizedCut(g, labels), 1.02 * exactCut);
            if (first.empty()) first = labels;
            EXPECT_EQ(labels, first);
        }
    }
    // A larger piece of the same picture at radius 8, whose coarsest level
    // (6400 pixels) has a factor over the limit too: one more level, said by
    // a second levels line, and the same labels for every thread count. The
    // levels variant's coarsest levels are too small for any factor to be.
    if (tolvanik::multilevelPixels < 6400) return;
    Image im = image(160, 160, smooth);
    Graph<> g = imageGraph(im, 8);
    std::vector<int32_t> first;
    for (uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        Lines lines;
        std::vector<int32_t> labels(im.rows * im.cols);
        SegmentOutput out{};
        out.labels = labels.data();
        SegmentInputs<int64_t> in{g.view(), 4, threads, {}, {Lines::line, &lines}};
        ASSERT_EQ(tolvanik::segmentGraph(in, out), SegmentResult::done);
        ASSERT_GE(lines.said.size(), 4u);
        EXPECT_EQ(lines.said[1].rfind("levels: 2, the coarsest of 6400 pixels: ", 0), 0u) << lines.said[1];
        EXPECT_EQ(lines.said[2].rfind("levels: 3, the coarsest of 1600 pixels: ", 0), 0u) << lines.said[2];
        EXPECT_EQ(lines.said[3].rfind("level 3 of 3 (1600 pixels), exact eigenvectors: ", 0), 0u) << lines.said[3];
        if (first.empty()) first = labels;
        EXPECT_EQ(labels, first);
    }
}

// Nearly as many segments as pixels: in the levels variant the coarsest level
// would have fewer pixels than the vectors asked of it (the dense solver read
// past its matrix); the levels stop before such a level.
TEST(Segment, SegmentsNearlyThePixels) {
    Image im = image(20, 11, [](double r, double c) { return 0.3 + 0.02 * r + 0.01 * c + 0.01 * std::sin(5 * r * c); });
    std::vector<int32_t> labels;
    SegmentOutput out{};
    ASSERT_EQ(run(imageGraph(im, 2), 60, labels, out), SegmentResult::done);
    EXPECT_LE(out.segmentsMade, 60u);
    EXPECT_EQ(uint32_t(*std::max_element(labels.begin(), labels.end())), out.segmentsMade);
}
