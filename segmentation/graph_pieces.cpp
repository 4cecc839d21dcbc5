// The graph's pieces, found by union-find over its entries, and the segments shared among them.
#include "graph_pieces.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <utility>

namespace tolvanik {

namespace {

uint32_t root(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Roots are the smaller pixel numbers, so that each piece's root is its first pixel.
void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    a = root(parent, a);
    b = root(parent, b);
    if (a == b) return;
    if (a < b) {
        parent[b] = a;
    } else {
        parent[a] = b;
    }
}

// Joins the pieces of parent by the entries between joined pixels of weight
// from floor up to, not including, ceiling.
void uniteFrom(const GraphColumns& graph, const std::vector<char>& joined, double floor, double ceiling,
               std::vector<uint32_t>& parent, const StopHook& stop) {
    for (uint32_t j = 0; j < graph.n; ++j) {
        askEvery(stop, j);
        if (!joined[j]) continue;
        for (uint64_t e = graph.start[j]; e < graph.start[j + 1]; ++e) {
            const uint32_t i = graph.row[e];
            const double w = graph.value[e];
            if (i != j && joined[i] && w >= floor && !(w >= ceiling)) unite(parent, i, j);
        }
    }
}

// The pieces of parent, numbered in the order of their first pixels.
std::vector<uint32_t> numbered(std::vector<uint32_t>& parent, const std::vector<char>& joined, uint32_t& count,
                               const StopHook& stop) {
    std::vector<uint32_t> piece(parent.size(), noPiece);
    count = 0;
    for (uint32_t j = 0; j < parent.size(); ++j) {
        askEvery(stop, j);
        if (!joined[j]) continue;
        uint32_t r = root(parent, j);
        piece[j] = r == j ? count++ : piece[r];
    }
    return piece;
}

}  // namespace

std::vector<uint32_t> graphPieces(const GraphColumns& graph, const std::vector<char>& joined, double floor,
                                  uint32_t& count, const StopHook& stop) {
    std::vector<uint32_t> parent(graph.n);
    std::iota(parent.begin(), parent.end(), 0u);
    uniteFrom(graph, joined, floor, std::numeric_limits<double>::infinity(), parent, stop);
    return numbered(parent, joined, count, stop);
}

std::vector<uint32_t> nearlyCutOff(const GraphColumns& graph, const std::vector<char>& joined,
                                   const std::vector<double>& degree, uint64_t groupLimit, uint32_t& count,
                                   const StopHook& stop) {
    const double floors[] = {1e-1, 1e-2, 1e-3, 1e-4, 1e-6};
    const uint64_t n = graph.n;
    std::vector<uint64_t> owner(n, UINT64_MAX);
    // The pieces at each floor are those of the floor above joined by the
    // weights between the two: each entry is united once, whatever the floors.
    std::vector<uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    for (uint64_t level = 0; level < 5; ++level) {
        uint32_t pieces = 0;
        uniteFrom(graph, joined, floors[level],
                  level == 0 ? std::numeric_limits<double>::infinity() : floors[level - 1], parent, stop);
        std::vector<uint32_t> piece = numbered(parent, joined, pieces, stop);
        std::vector<uint64_t> sizes(pieces, 0);
        for (uint32_t p : piece) {
            if (p != noPiece) ++sizes[p];
        }
        // The weights within each small piece, and its volume.
        std::vector<double> inner(pieces, 0.0), volume(pieces, 0.0);
        bool anySmall = false;
        for (uint32_t j = 0; j < n; ++j) {
            askEvery(stop, j);
            uint32_t p = piece[j];
            if (p == noPiece || sizes[p] >= groupLimit) continue;
            anySmall = true;
            volume[p] += degree[j];
            for (uint64_t e = graph.start[j]; e < graph.start[j + 1]; ++e) {
                if (piece[graph.row[e]] == p) inner[p] += graph.value[e];
            }
        }
        if (!anySmall) continue;
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t p = piece[j];
            if (p == noPiece || sizes[p] >= groupLimit) continue;
            if (volume[p] - inner[p] < 1e-2 * volume[p]) owner[j] = level * n + p;
        }
    }
    // Numbered in the order of their owners, as the m-file's unique does.
    std::vector<uint64_t> owners;
    for (uint64_t o : owner) {
        if (o != UINT64_MAX) owners.push_back(o);
    }
    // Sorted a run of askColumns at a time, then merged, so that the stop
    // is asked between them: there may be millions of owners.
    for (uint64_t begin = 0; begin < owners.size(); begin += askColumns) {
        askEvery(stop, begin);
        std::sort(owners.begin() + begin, owners.begin() + std::min<uint64_t>(owners.size(), begin + askColumns));
    }
    for (uint64_t width = askColumns; width < owners.size(); width *= 2) {
        for (uint64_t begin = 0; begin + width < owners.size(); begin += 2 * width) {
            if (stop.asked()) throw Stopped();
            std::inplace_merge(owners.begin() + begin, owners.begin() + begin + width,
                               owners.begin() + std::min<uint64_t>(owners.size(), begin + 2 * width));
        }
    }
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    std::vector<uint32_t> group(n, noPiece);
    for (uint32_t j = 0; j < n; ++j) {
        askEvery(stop, j);
        if (owner[j] != UINT64_MAX) {
            group[j] = uint32_t(std::lower_bound(owners.begin(), owners.end(), owner[j]) - owners.begin());
        }
    }
    count = uint32_t(owners.size());
    return group;
}

std::vector<uint32_t> mergedPieces(const GraphColumns& graph, const std::vector<uint32_t>& piece,
                                   const std::vector<uint64_t>& sizes, uint32_t segments, const StopHook& stop) {
    const uint32_t count = uint32_t(sizes.size());
    // The sums of weights between pieces, each piece's own to the others.
    std::vector<std::map<uint32_t, double>> links(count);
    for (uint32_t j = 0; j < graph.n; ++j) {
        askEvery(stop, j);
        if (piece[j] == noPiece) continue;
        for (uint64_t e = graph.start[j]; e < graph.start[j + 1]; ++e) {
            uint32_t p = piece[graph.row[e]];
            if (p != noPiece && p != piece[j]) links[piece[j]][p] += graph.value[e];
        }
    }
    std::vector<uint64_t> size = sizes;
    std::vector<uint32_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<char> alive(count, 1);
    // The pieces by size, the first of equals first; an entry whose size is
    // no longer its piece's (it has grown, or is gone) is passed over. A
    // graph of many tiny pieces (hundreds of thousands) merges in
    // logarithmic time a step.
    using Entry = std::pair<uint64_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> bySize;
    for (uint32_t p = 0; p < count; ++p) bySize.push({size[p], p});
    auto nextSmallest = [&]() {
        while (true) {
            Entry top = bySize.top();
            bySize.pop();
            if (alive[top.second] && size[top.second] == top.first) return top.second;
        }
    };
    for (uint32_t left = count; left > segments; --left) {
        askEvery(stop, left - segments);
        const uint32_t smallest = nextSmallest();
        uint32_t into = noPiece;
        double most = 0;
        for (const auto& [other, weight] : links[smallest]) {
            if (alive[other] && weight > most) most = weight, into = other;
        }
        if (into == noPiece) into = nextSmallest();
        // The smaller piece's links become the other's.
        for (const auto& [other, weight] : links[smallest]) {
            if (other == into || !alive[other]) continue;
            links[into][other] += weight;
            auto back = links[other].find(smallest);
            links[other][into] += back == links[other].end() ? weight : back->second;
            if (back != links[other].end()) links[other].erase(back);
        }
        links[into].erase(smallest);
        links[smallest].clear();
        alive[smallest] = 0;
        parent[smallest] = into;
        size[into] += size[smallest];
        bySize.push({size[into], into});
    }
    // Each piece's group: the piece it ended in, numbered from 0 in the order
    // of each group's first piece.
    std::vector<uint32_t> number(count, noPiece), group(count);
    uint32_t next = 0;
    for (uint32_t p = 0; p < count; ++p) {
        askEvery(stop, p);
        uint32_t r = p;
        while (parent[r] != r) r = parent[r];
        for (uint32_t q = p; parent[q] != q;) {
            uint32_t up = parent[q];
            parent[q] = r;
            q = up;
        }
        if (number[r] == noPiece) number[r] = next++;
        group[p] = number[r];
    }
    return group;
}

std::vector<uint32_t> sharedSegments(const std::vector<uint64_t>& sizes, uint32_t segments) {
    std::vector<uint32_t> share(sizes.size(), 1);
    for (uint64_t given = sizes.size(); given < segments; ++given) {
        uint64_t best = sizes.size();
        for (uint64_t p = 0; p < sizes.size(); ++p) {
            if (share[p] >= sizes[p]) continue;
            // sizes[p] / (share[p] + 1) > sizes[best] / (share[best] + 1), in whole numbers.
            if (best == sizes.size() ||
                sizes[p] * (uint64_t(share[best]) + 1) > sizes[best] * (uint64_t(share[p]) + 1)) {
                best = p;
            }
        }
        if (best == sizes.size()) break;
        ++share[best];
    }
    return share;
}

}  // namespace tolvanik
