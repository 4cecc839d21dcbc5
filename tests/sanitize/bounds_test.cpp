// The sanitizer build catches a write one past an array that ends its class, which AddressSanitizer alone misses.
#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Shaped as the kernel's tables of half-widths: a reference, a count and a
// fixed table last, so that the class's padding follows the table and a write
// one past it stays inside the object.
class Table {
public:
    Table(const uint32_t& first, uint32_t count) : first_(first), count_(count) {
        for (uint32_t d = 0; d < count_; ++d) table_[d] = first_ + d;
    }

    uint32_t last() const { return table_[count_ - 1]; }

private:
    static constexpr uint32_t tableSize = 4096;
    const uint32_t& first_;
    uint32_t count_;
    uint32_t table_[tableSize];
};

// Not a constant, so that the compiler cannot see the overrun.
volatile uint32_t oneMore = 1;

uint32_t fillOnePast() {
    const uint32_t first = 7;
    const Table table(first, 4096 + oneMore);
    return table.last();
}

}  // namespace

TEST(SanitizeBuild, CatchesAWriteOnePastAnArrayIntoPadding) {
    static_assert(sizeof(Table) > 8 + 4 + 4096 * 4, "the write one past must land in padding, inside the object");
    EXPECT_DEATH(fillOnePast(), "index 4096 out of bounds");
}

TEST(SanitizeBuild, LetsTheTableBeFilledToItsEnd) {
    const uint32_t first = 7;
    const Table table(first, 4096 - 1 + oneMore);
    EXPECT_EQ(table.last(), 7u + 4095u);
}
