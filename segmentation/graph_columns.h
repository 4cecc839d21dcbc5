// The segmentation's own copy of a graph's compressed columns, whatever the host's index type: rows as 32-bit numbers, values where the caller keeps them.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvanik {

struct GraphColumns {
    uint32_t n = 0;
    uint64_t subRows = 0;  // the rows of the subgrid the pixels lie on, numbered down its columns
    std::vector<uint64_t> start;  // n + 1 entries
    std::vector<uint32_t> row;
    const double* value = nullptr;
};

}  // namespace tolvanik
