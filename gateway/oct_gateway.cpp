// The Octave-native entry point of tolvanik: the same checks and kernel as the MEX module, with Octave's own sparse matrix.
#include <cstdint>

#include <octave/oct.h>

#include "arguments.h"
#include "available_memory.h"
#include "messages.h"
#include "oct_shared.h"
#include "tolvanik_help.h"
#include "weights.h"

using namespace tolvanik;

namespace {

// The arrays that the views point into, kept alive for the length of the call.
struct Holders {
    NDArray doubles[slotCount];
    uint32NDArray uint32s[slotCount];
    int32NDArray int32s[slotCount];
};

double firstAsDouble(const octave_value& v) {
    if (v.issparse()) {
        if (v.iscomplex()) {
            const SparseComplexMatrix s = v.sparse_complex_matrix_value();
            return s.nnz() > 0 ? s.data(0).real() : 0.0;
        }
        const SparseMatrix s = v.sparse_matrix_value();
        return s.nnz() > 0 ? s.data(0) : 0.0;
    }
    // Characters by their codes, as the MEX interface's scalar read gives them.
    const octave_value first = v.fast_elem_extract(0);
    if (first.is_defined()) {
        return first.iscomplex() ? first.complex_value().real() : first.double_value(v.is_string());
    }
    return v.iscomplex() ? v.complex_array_value()(0).real() : v.array_value()(0);
}

ArrayView viewOf(const octave_value& v, int slot, Holders& holders) {
    ArrayView a = shapeOf(v);
    if (readsFirst(slot, a)) a.first = firstAsDouble(v);

    // Only arrays of the classes that the checks accept are ever read.
    if (!hasData(a)) return a;
    if (a.arrayClass == ArrayClass::doubleClass && (slot == imageSlot || slot == subgridSlot)) {
        holders.doubles[slot] = v.array_value();
        a.data = holders.doubles[slot].data();
    } else if (a.arrayClass == ArrayClass::uint32Class) {
        holders.uint32s[slot] = v.uint32_array_value();
        a.data = holders.uint32s[slot].data();
    } else if (a.arrayClass == ArrayClass::int32Class && slot == nbrRowSlot) {
        holders.int32s[slot] = v.int32_array_value();
        a.data = holders.int32s[slot].data();
    }
    return a;
}

void printWarning(void*, const char* text) { octave_stdout << text << std::flush; }

}  // namespace

// The help text is that of tolvanik.m, which serves the MEX module's help.
DEFUN_DLD(tolvanik, args, nargout, TOLVANIK_HELP)
{
    // Errors carry the prefix that Octave gives the messages of a MEX module.
    if (const char* fault = checkCounts(nargout, args.length())) error("tolvanik: %s", fault);

    // The unused slot may hold anything and is never looked at.
    Holders holders;
    ArrayView views[slotCount] = {};
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slot != unusedSlot) views[slot] = viewOf(args(slot), slot, holders);
    }
    WeightInputs in{};
    uint32_t entries = 0;
    if (const char* fault = checkArguments(views, in, entries)) error("tolvanik: %s", fault);

    const uint32_t capacity = in.nbrStart[in.subCount];
    // Refused before anything is made, rather than left to the system to end
    // the session while the kernel writes it.
    if (!fitsMemoryLeft(weightOutputBytes(in.subCount, capacity, sizeof(octave_idx_type), 1))) {
        error("tolvanik: %s", message::outOfMemory);
    }
    const octave_idx_type order = in.subCount;
    Buffer<octave_idx_type> colStart, rowIndex;
    Buffer<double> value;
    if (!colStart.allocate(static_cast<size_t>(order) + 1) || !rowIndex.allocate(capacity) ||
        !value.allocate(capacity)) {
        error("tolvanik: %s", message::outOfMemory);
    }
    const WeightOutput<octave_idx_type> out{colStart.data, rowIndex.data, value.data, capacity};
    buildWeights(in, out, WarningHook{printWarning, nullptr});

    // The matrix takes the arrays over as they are: no copy, and no zeroing
    // of memory that the kernel writes anyway.
    const octave_idx_type nzmax = capacity > 0 ? capacity : 1;
    return octave_value(SparseMatrix(Sparse<double>(dim_vector(order, order), nzmax, value.release(),
                                                    rowIndex.release(), colStart.release())));
}
