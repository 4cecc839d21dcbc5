// The segmentation from the graph to labels: the checks, the pixels set aside, the pieces, the spectral clustering of each piece, and the labels of what was set aside.
#include "segment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <type_traits>

#include "eigenvectors.h"
#include "graph_columns.h"
#include "graph_pieces.h"
#include "kmeans.h"
#include "messages.h"

namespace tolvanik {

namespace {

// Links below this fraction of a pixel's self-weight join it to nothing: such
// a pixel is a piece whose eigenvalue lies within that fraction of 1, and
// would take a segment of its own.
constexpr double unjoinedLinks = 1e-2;

// How many more rounds of eigenvectors and k-means a piece may have without
// the pixels of segments that came out specks.
constexpr int respecks = 3;

template <typename Index>
bool within(Index value, uint64_t limit) {
    if constexpr (std::is_signed_v<Index>) {
        if (value < 0) return false;
    }
    return uint64_t(value) <= limit;
}

// The caller's columns as the segmentation's own, checked: the starts rise
// from 0, and every row names a pixel.
template <typename Index>
bool readGraph(const SegmentGraph<Index>& in, uint64_t n, GraphColumns& graph, const StopHook& stop) {
    graph.n = uint32_t(n);
    graph.subRows = in.subRows;
    resizeAsking(graph.start, n + 1, stop);
    graph.value = in.value;
    if (!within(in.colStart[0], 0)) return false;
    graph.start[0] = 0;
    for (uint64_t j = 0; j < n; ++j) {
        askEvery(stop, j);
        Index next = in.colStart[j + 1];
        if (!within(next, std::numeric_limits<uint64_t>::max()) || uint64_t(next) < graph.start[j]) return false;
        graph.start[j + 1] = uint64_t(next);
    }
    // Column by column, so that the stop is asked as in the other passes;
    // the rows' room in steps, as its first touch of fresh pages costs.
    graph.row.reserve(graph.start[n]);
    for (uint64_t j = 0; j < n; ++j) {
        if (j % askColumns == 0) {
            if (stop.asked()) throw Stopped();
            graph.row.resize(graph.start[std::min<uint64_t>(n, j + askColumns)]);
        }
        for (uint64_t e = graph.start[j]; e < graph.start[j + 1]; ++e) {
            if (!within(in.rowIndex[e], n - 1)) return false;
            graph.row[e] = uint32_t(in.rowIndex[e]);
        }
    }
    return true;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The type of a printf format's %llu.
using unsignedLong = unsigned long long;

// A progress line filled in with its numbers and said, where a host listens.
template <typename... Values>
void say(const ProgressHook& progress, const char* format, Values... values) {
    if (progress.line == nullptr) return;
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    progress.say(text);
}

// Which of the pieces given several segments a progress line is about.
struct PieceNumber {
    uint32_t number;  // from 1
    uint32_t of;
};

// The clusters of one piece's pixels (rising pixel numbers) into k segments,
// 1 to k, and 0 for pixels set aside: rows of length 0, and, after the last
// round, the pixels of segments under smallest pixels (unless that is all).
EigenResult clusterPiece(const GraphColumns& graph, const std::vector<double>& degree, std::vector<uint32_t> active,
                         uint32_t k, uint64_t smallest, std::vector<uint32_t>& clusterOf, SegmentSeconds& seconds,
                         const SegmentRun& run, PieceNumber piece) {
    std::vector<double> vectors;
    std::vector<uint32_t> clustered;
    std::vector<char> aside;
    for (int attempt = 0;; ++attempt) {
        char name[64];
        if (attempt == 0) {
            std::snprintf(name, sizeof name, progressLine::pieceName, piece.number, piece.of);
        } else {
            std::snprintf(name, sizeof name, progressLine::pieceRound, piece.number, piece.of, attempt + 1);
        }
        auto start = std::chrono::steady_clock::now();
        const double factorBefore = seconds.factor;
        EigenResult result = leadingEigenvectors(graph, degree, active, k, vectors, seconds.factor, run);
        const double eigenSeconds = since(start);
        seconds.eigenvectors += eigenSeconds;
        if (result != EigenResult::done) return result;
        if (seconds.factor > factorBefore) {
            say(run.progress, progressLine::eigenvectorsFactor, name, unsignedLong(active.size()), k, eigenSeconds,
                seconds.factor - factorBefore);
        } else {
            say(run.progress, progressLine::eigenvectors, name, unsignedLong(active.size()), k, eigenSeconds);
        }
        start = std::chrono::steady_clock::now();
        // Rows of length 0 have no direction to cluster by.
        const uint64_t m = active.size();
        std::vector<double> rows;
        std::vector<uint64_t> usable;
        rows.reserve(m * k);
        for (uint64_t i = 0; i < m; ++i) {
            askEvery(run.stop, i);
            double sum = 0;
            for (uint32_t c = 0; c < k; ++c) sum += vectors[i * k + c] * vectors[i * k + c];
            double length = std::sqrt(sum);
            if (!(length > 0)) continue;
            usable.push_back(i);
            for (uint32_t c = 0; c < k; ++c) rows.push_back(vectors[i * k + c] / length);
        }
        clustered.assign(m, 0);
        if (!usable.empty()) {
            std::vector<uint32_t> labels = kmeansRows(rows, usable.size(), k, run);
            for (uint64_t u = 0; u < usable.size(); ++u) clustered[usable[u]] = labels[u];
        }
        std::vector<uint64_t> counts(k + 1, 0);
        for (uint32_t c : clustered) ++counts[c];
        aside.assign(m, 0);
        uint64_t asideCount = 0;
        for (uint64_t i = 0; i < m; ++i) {
            if (clustered[i] == 0 || counts[clustered[i]] < smallest) aside[i] = 1, ++asideCount;
        }
        const double clusterSeconds = since(start);
        seconds.clustering += clusterSeconds;
        say(run.progress, progressLine::kmeans, name, unsignedLong(usable.size()), k, unsignedLong(asideCount),
            clusterSeconds);
        // On a piece of a few pixels every segment can be too small: a round
        // without them would have fewer pixels than segments.
        if (asideCount == 0 || attempt == respecks || m - asideCount < k) break;
        std::vector<uint32_t> kept;
        kept.reserve(m - asideCount);
        for (uint64_t i = 0; i < m; ++i) {
            if (!aside[i]) kept.push_back(active[i]);
        }
        active.swap(kept);
    }
    // After the last round a segment still too small joins its neighbours',
    // where any are left.
    bool anyKept = false;
    for (uint64_t i = 0; i < active.size(); ++i) anyKept = anyKept || (!aside[i] && clustered[i] != 0);
    for (uint64_t i = 0; i < active.size(); ++i) clusterOf[active[i]] = anyKept && aside[i] ? 0 : clustered[i];
    return EigenResult::done;
}

// Labels for the pixels left out (0): that of the labelled pixel each has the
// largest weight to (the first of equals), or, where it has none, of the
// nearest labelled pixel on the subgrid, grown a lattice step at a time.
void joinUnlabelled(const GraphColumns& graph, std::vector<int32_t>& labels, uint64_t subRows, uint64_t subCols,
                    const StopHook& stop) {
    const std::vector<int32_t> done = labels;
    bool open = false;
    for (uint32_t j = 0; j < graph.n; ++j) {
        askEvery(stop, j);
        if (done[j] != 0) continue;
        open = true;
        double strongest = 0;
        for (uint64_t e = graph.start[j]; e < graph.start[j + 1]; ++e) {
            uint32_t i = graph.row[e];
            if (done[i] != 0 && graph.value[e] > strongest) strongest = graph.value[e], labels[j] = done[i];
        }
    }
    if (!open) return;
    // Round by round from the pixels labelled in the round before, so that the
    // work is linear in the pixels: in each round an unlabelled pixel beside a
    // labelled one takes the label from above, below, the left or the right,
    // the first that was labelled before the round.
    std::vector<int32_t> grid = labels;
    std::vector<uint64_t> frontier;
    for (uint64_t p = 0; p < grid.size(); ++p) {
        if (grid[p] != 0) frontier.push_back(p);
    }
    std::vector<char> queued(grid.size(), 0);
    std::vector<uint64_t> next;
    while (!frontier.empty()) {
        next.clear();
        auto offer = [&](uint64_t q) {
            if (grid[q] == 0 && !queued[q]) queued[q] = 1, next.push_back(q);
        };
        for (uint64_t f = 0; f < frontier.size(); ++f) {
            askEvery(stop, f);
            const uint64_t p = frontier[f];
            uint64_t c = p / subRows, r = p % subRows;
            if (r > 0) offer(p - 1);
            if (r + 1 < subRows) offer(p + 1);
            if (c > 0) offer(p - subRows);
            if (c + 1 < subCols) offer(p + subRows);
        }
        std::vector<int32_t> taken(next.size(), 0);
        for (uint64_t k = 0; k < next.size(); ++k) {
            uint64_t q = next[k], c = q / subRows, r = q % subRows;
            if (r > 0 && grid[q - 1] != 0) taken[k] = grid[q - 1];
            else if (r + 1 < subRows && grid[q + 1] != 0) taken[k] = grid[q + 1];
            else if (c > 0 && grid[q - subRows] != 0) taken[k] = grid[q - subRows];
            else if (c + 1 < subCols && grid[q + subRows] != 0) taken[k] = grid[q + subRows];
        }
        for (uint64_t k = 0; k < next.size(); ++k) grid[next[k]] = taken[k];
        frontier.swap(next);
    }
    labels.swap(grid);
}

// A piece set aside as far smaller than an even share takes one segment as a
// whole: the one it has the most weight to outside such pieces, else (a piece
// joined to nothing) the one most of its pixels took on the lattice.
void wholeGroups(const GraphColumns& graph, std::vector<int32_t>& labels, const std::vector<uint32_t>& group,
                 uint32_t groups, const StopHook& stop) {
    int32_t most = *std::max_element(labels.begin(), labels.end());
    if (groups == 0 || most <= 0) return;
    std::vector<double> weights(uint64_t(groups) * most, 0.0);
    std::vector<uint64_t> votes(uint64_t(groups) * most, 0);
    for (uint32_t j = 0; j < graph.n; ++j) {
        askEvery(stop, j);
        if (group[j] == noPiece) continue;
        uint64_t g = group[j];
        if (labels[j] > 0) ++votes[g * most + labels[j] - 1];
        for (uint64_t e = graph.start[j]; e < graph.start[j + 1]; ++e) {
            uint32_t i = graph.row[e];
            if (group[i] == noPiece && labels[i] > 0) weights[g * most + labels[i] - 1] += graph.value[e];
        }
    }
    std::vector<int32_t> choice(groups, 0);
    for (uint64_t g = 0; g < groups; ++g) {
        askEvery(stop, g);
        int32_t byWeight = 0, byVote = 0;
        for (int32_t l = 0; l < most; ++l) {
            if (weights[g * most + l] > weights[g * most + byWeight]) byWeight = l;
            if (votes[g * most + l] > votes[g * most + byVote]) byVote = l;
        }
        choice[g] = (weights[g * most + byWeight] > 0 ? byWeight : byVote) + 1;
    }
    for (uint32_t j = 0; j < graph.n; ++j) {
        if (group[j] != noPiece) labels[j] = choice[group[j]];
    }
}

SegmentResult segment(const GraphColumns& graph, uint32_t segments, uint64_t subRows, uint64_t subCols,
                      const SegmentRun& run, SegmentOutput& out) {
    const StopHook stop = run.stop;
    auto start = std::chrono::steady_clock::now();
    const uint32_t n = graph.n;
    // Degrees as row sums, over the columns in turn, as the m-file's sum (W, 2).
    // Weights below 0 make no affinity: their degrees and eigenvectors mean
    // nothing, and the columns that hold any are counted to refuse them.
    std::vector<double> degree(n, 0.0), self(n, 0.0);
    uint64_t negative = 0;
    for (uint32_t j = 0; j < n; ++j) {
        askEvery(stop, j);
        bool below = false;
        for (uint64_t e = graph.start[j]; e < graph.start[j + 1]; ++e) {
            degree[graph.row[e]] += graph.value[e];
            if (graph.row[e] == j) self[j] += graph.value[e];
            below = below || graph.value[e] < 0;
        }
        negative += below;
    }
    out.count = uint64_t(std::count_if(degree.begin(), degree.end(), [](double d) { return !std::isfinite(d); }));
    if (out.count != 0) return SegmentResult::nanWeights;
    if (negative != 0) {
        out.count = negative;
        return SegmentResult::negativeWeights;
    }
    // A pixel that nothing joins is a piece of its own, which would take a
    // segment for itself: it is left out and takes the segment of the pixel
    // it is most joined to.
    std::vector<char> joined(n);
    uint64_t joinedCount = 0;
    for (uint32_t j = 0; j < n; ++j) {
        // (A pixel without weights at all, self-weight 0 too, is joined to nothing.)
        joined[j] = degree[j] - self[j] >= unjoinedLinks * self[j] && degree[j] > 0;
        joinedCount += uint64_t(joined[j]);
    }
    if (joinedCount < segments) {
        out.count = joinedCount;
        return SegmentResult::fewJoined;
    }
    // A segment of under 1/100 of an even share is a speck; a piece of under
    // a tenth of one is set aside like a pixel that nothing joins.
    const uint64_t smallest = std::max<uint64_t>(3, (joinedCount + 100 * uint64_t(segments) - 1) / (100 * uint64_t(segments)));
    // Groups nearly cut off from the rest (and far smaller than an even
    // share) would each take a leading eigenvector and a segment: they are set
    // aside, as a whole, where enough pixels are left.
    uint32_t groups = 0;
    std::vector<uint32_t> group = nearlyCutOff(graph, joined, degree, 10 * smallest, groups, stop);
    // A group that is a whole piece of the graph is not cut off from the
    // rest of a piece: it is a region of its own, which the pieces below
    // weigh as such.
    if (groups != 0) {
        uint32_t wholeCount = 0;
        const std::vector<uint32_t> whole = graphPieces(graph, joined, pieceFloor, wholeCount, stop);
        std::vector<uint64_t> pieceSize(wholeCount, 0), groupSize(groups, 0);
        std::vector<uint32_t> pieceOf(groups, noPiece);
        for (uint32_t j = 0; j < n; ++j) {
            if (whole[j] != noPiece) ++pieceSize[whole[j]];
            if (group[j] != noPiece) ++groupSize[group[j]], pieceOf[group[j]] = whole[j];
        }
        std::vector<uint32_t> renumbered(groups, noPiece);
        uint32_t kept = 0;
        for (uint32_t g = 0; g < groups; ++g) {
            if (groupSize[g] != pieceSize[pieceOf[g]]) renumbered[g] = kept++;
        }
        for (uint32_t& g : group) {
            if (g != noPiece) g = renumbered[g];
        }
        groups = kept;
    }
    const uint64_t inGroups = uint64_t(std::count_if(group.begin(), group.end(), [](uint32_t g) { return g != noPiece; }));
    if (joinedCount - inGroups < segments) {
        std::fill(group.begin(), group.end(), noPiece);
        groups = 0;
    }
    std::vector<char> inPieces = joined;
    for (uint32_t j = 0; j < n; ++j) {
        if (group[j] != noPiece) inPieces[j] = 0;
    }
    uint32_t pieceCount = 0;
    std::vector<uint32_t> piece = graphPieces(graph, inPieces, pieceFloor, pieceCount, stop);
    std::vector<uint64_t> sizes(pieceCount, 0);
    for (uint32_t p : piece) {
        if (p != noPiece) ++sizes[p];
    }
    // Where no more pieces can make a segment (of smallest pixels at least)
    // than there are segments, each takes one, however small beside the rest:
    // a disc on a flat ground is a region, not a speck. Where more can, those
    // under a tenth of an even share are set aside first, as the groups
    // nearly cut off are (all that can, where none is that large).
    uint64_t eligible = 0, tenth = 0;
    for (uint64_t s : sizes) eligible += s >= smallest, tenth += s >= 10 * smallest;
    const uint64_t standing = eligible <= segments || tenth == 0 ? smallest : 10 * smallest;
    uint64_t inLarge = 0;
    for (uint64_t s : sizes) inLarge += s >= standing ? s : 0;
    // Where the pieces kept alone have fewer pixels than segments (a graph
    // of a few pixels), no piece is set aside.
    const uint64_t smallPiece = inLarge >= segments ? standing : 0;
    std::vector<uint32_t> groupOf(pieceCount, noPiece), largeOf(pieceCount, noPiece);
    uint32_t large = 0;
    std::vector<uint64_t> largeSizes;
    for (uint32_t p = 0; p < pieceCount; ++p) {
        if (sizes[p] < smallPiece) {
            groupOf[p] = groups++;
        } else {
            largeOf[p] = large++;
            largeSizes.push_back(sizes[p]);
        }
    }
    for (uint32_t j = 0; j < n; ++j) {
        if (piece[j] == noPiece) continue;
        if (groupOf[piece[j]] != noPiece) group[j] = groupOf[piece[j]];
        piece[j] = largeOf[piece[j]];
    }
    // More pieces than segments: the smallest join others. Fewer: the
    // segments are shared among them by size.
    std::vector<uint32_t> unitOf(large);
    for (uint32_t p = 0; p < large; ++p) unitOf[p] = p;
    if (large > segments) unitOf = mergedPieces(graph, piece, largeSizes, segments, stop);
    const uint32_t units = large > segments ? segments : large;
    std::vector<std::vector<uint32_t>> members(units);
    for (uint32_t j = 0; j < n; ++j) {
        if (piece[j] != noPiece) members[unitOf[piece[j]]].push_back(j);
    }
    std::vector<uint64_t> unitSizes(units);
    for (uint32_t u = 0; u < units; ++u) unitSizes[u] = members[u].size();
    std::vector<uint32_t> share = large < segments ? sharedSegments(unitSizes, segments) : std::vector<uint32_t>(units, 1);
    const double piecesSeconds = since(start);
    out.seconds.pieces += piecesSeconds;
    uint64_t inUnits = 0;
    for (uint64_t s : unitSizes) inUnits += s;
    say(run.progress, progressLine::pieces, units, unsignedLong(n - inUnits), piecesSeconds);
    uint32_t withEigenvectors = 0;
    for (uint32_t s : share) withEigenvectors += s > 1;

    std::vector<int32_t> labels(n, 0);
    std::vector<uint32_t> clusterOf(n, 0);
    int32_t base = 0;
    uint32_t eigenPiece = 0;
    for (uint32_t u = 0; u < units; ++u) {
        if (stop.asked()) return SegmentResult::stopped;
        if (share[u] == 1) {
            for (uint32_t j : members[u]) labels[j] = base + 1;
        } else {
            const PieceNumber number{++eigenPiece, withEigenvectors};
            EigenResult result =
                clusterPiece(graph, degree, members[u], share[u], smallest, clusterOf, out.seconds, run, number);
            if (result == EigenResult::notConverged) return SegmentResult::notConverged;
            if (result == EigenResult::notFinite) return SegmentResult::notFinite;
            for (uint32_t j : members[u]) labels[j] = clusterOf[j] == 0 ? 0 : base + int32_t(clusterOf[j]);
        }
        base += int32_t(share[u]);
    }

    start = std::chrono::steady_clock::now();
    const uint64_t unlabelled = uint64_t(std::count(labels.begin(), labels.end(), 0));
    joinUnlabelled(graph, labels, subRows, subCols, stop);
    wholeGroups(graph, labels, group, groups, stop);
    // Numbered from 1 without gaps where segments joined others.
    std::vector<int32_t> number(uint64_t(base) + 1, 0);
    for (int32_t l : labels) number[l] = 1;
    int32_t made = 0;
    for (int32_t l = 1; l <= base; ++l) number[l] = number[l] ? ++made : 0;
    for (uint32_t j = 0; j < n; ++j) out.labels[j] = number[labels[j]];
    out.segmentsMade = uint32_t(made);
    const double asideSeconds = since(start);
    out.seconds.clustering += asideSeconds;
    say(run.progress, progressLine::setAside, unsignedLong(unlabelled), asideSeconds);
    return SegmentResult::done;
}

}  // namespace

template <typename Index>
SegmentResult segmentGraph(const SegmentInputs<Index>& in, SegmentOutput& out) {
    out.count = 0;
    out.segmentsMade = 0;
    out.seconds = SegmentSeconds{};
    if (in.segments < 2) return SegmentResult::fewSegments;
    const uint64_t subRows = in.graph.subRows, subCols = in.graph.subCols;
    // Labels are 32-bit numbers, and so are the rows of the graph's own copy.
    if (subCols != 0 && subRows > uint64_t(INT32_MAX) / subCols) return SegmentResult::malformedGraph;
    const uint64_t n = subRows * subCols;
    if (n < in.segments) {
        out.count = n;
        return SegmentResult::fewPixels;
    }
    try {
        GraphColumns graph;
        if (!readGraph(in.graph, n, graph, in.stop)) return SegmentResult::malformedGraph;
        if (in.stop.asked()) return SegmentResult::stopped;
        const SegmentRun run{std::max<uint32_t>(in.threads, 1), in.stop, in.progress, in.exact};
        return segment(graph, in.segments, subRows, subCols, run, out);
    } catch (const std::bad_alloc&) {
        return SegmentResult::outOfMemory;
    } catch (const Stopped&) {
        return SegmentResult::stopped;
    }
}

#define TOLVANIK_DEFINE(T) template SegmentResult segmentGraph<T>(const SegmentInputs<T>&, SegmentOutput&);
TOLVANIK_EACH_SEGMENT_INDEX(TOLVANIK_DEFINE)
#undef TOLVANIK_DEFINE

}  // namespace tolvanik
