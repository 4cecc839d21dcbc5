// The sort and merge of one column: row order, and repeats summed in the order they were listed.
#include "no_contraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "column_merge.h"

using namespace tolvanik;

namespace {

template <typename Index>
struct Column {
    std::vector<Index> rows;
    std::vector<double> values;
};

template <typename Index>
Column<Index> merged(const std::vector<int32_t>& listedRow, std::vector<double> values) {
    std::vector<Index> slots(listedRow.size(), Index(77));
    const size_t kept = sortAndMerge(listedRow.data(), slots.data(), values.data(), listedRow.size());
    slots.resize(kept);
    values.resize(kept);
    return {slots, values};
}

// What the host's sparse constructor does: a stable sort by row, then each
// run of a row added up from its first listed entry on.
template <typename Index>
Column<Index> reference(const std::vector<int32_t>& listedRow, const std::vector<double>& values) {
    std::vector<size_t> order(listedRow.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return RowOrder<Index>::before(listedRow[a], listedRow[b]);
    });
    Column<Index> out;
    for (size_t k : order) {
        const Index row = static_cast<Index>(listedRow[k]);
        if (!out.rows.empty() && out.rows.back() == row) {
            out.values.back() += values[k];
        } else {
            out.rows.push_back(row);
            out.values.push_back(values[k]);
        }
    }
    return out;
}

template <typename Index>
class ColumnMergeTest : public ::testing::Test {};

using IndexTypes = ::testing::Types<int32_t, uint32_t, int64_t, uint64_t>;
TYPED_TEST_SUITE(ColumnMergeTest, IndexTypes);

}  // namespace

TYPED_TEST(ColumnMergeTest, RepeatsAreAddedInTheOrderListed) {
    // g lies below half the last place of 1 and 2g above it: 1 + g + g is 1
    // added left to right, and 1 + 2^-52 if the two g come first.
    const double g = 1.08e-16;
    const struct {
        std::vector<int32_t> rows;
        std::vector<double> values;
        std::vector<double> want;
    } cases[] = {
        {{0, 0, 0}, {1, g, g}, {1}},
        {{0, 0, 0}, {g, g, 1}, {1 + 2 * g}},
        {{3, 0, 3, 0, 3}, {1, 5, g, 7, g}, {12, 1}},
        {{2, 1, 0}, {3, 2, 1}, {1, 2, 3}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto r = merged<TypeParam>(c.rows, c.values);
        EXPECT_EQ(r.values, c.want);
        EXPECT_EQ(r.rows, reference<TypeParam>(c.rows, c.values).rows);
    }
}

TYPED_TEST(ColumnMergeTest, RandomColumnsWithRepeatsMatchAStableSort) {
    // Few distinct rows and weights of many magnitudes, so that the order of
    // the additions shows in the last bits; negative rows for the unsigned
    // order of unsigned index types.
    uint64_t state = 7;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    for (int trial = 0; trial < 400; ++trial) {
        const size_t count = next() % 40;
        const int32_t distinct = 1 + static_cast<int32_t>(next() % 6);
        std::vector<int32_t> rows;
        std::vector<double> values;
        for (size_t i = 0; i < count; ++i) {
            rows.push_back(static_cast<int32_t>(next() % distinct) - (trial % 3 == 0 ? 2 : 0));
            values.push_back(std::ldexp(1.0 + (next() % 1000) / 1000.0, -static_cast<int>(next() % 60)));
        }
        const auto want = reference<TypeParam>(rows, values);
        const auto r = merged<TypeParam>(rows, values);
        EXPECT_EQ(r.rows, want.rows) << "trial " << trial;
        EXPECT_EQ(r.values, want.values) << "trial " << trial;
    }
}
