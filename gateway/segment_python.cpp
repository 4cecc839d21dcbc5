// The Python entry point of tolvanik.segment's compiled step: the labels of a graph's compressed columns, one call of the segmentation library on the caller's threads with the interpreter's lock let go, Ctrl-C answered and its progress lines handed to a callable.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host_python.h"
#include "messages.h"
#include "module_python.h"
#include "segment.h"
#include "segment_message.h"

namespace tolvanik {

namespace py = pybind11;

namespace {

// What the library's hooks answer to: Ctrl-C, and the caller's progress
// callable, None for no lines.
struct Hooks {
    pyHost::Interrupts interrupts;
    py::object progress;
    bool failed = false;  // progress raised: its exception is set, to come out once the call ends
};

// The stop of the library, which asks whether to stop, from the Python
// module's, which asks whether to go on; and stop once progress has raised.
bool stopNow(void* context) {
    Hooks& hooks = *static_cast<Hooks*>(context);
    return hooks.failed || !pyHost::Interrupts::goOn(&hooks.interrupts);
}

// A progress line to the caller's callable, on the caller's thread with the
// lock taken for it. An exception it raises is left set, as the stop hook
// leaves KeyboardInterrupt, and the call is stopped at its next question.
void sayLine(void* context, const char* text) {
    Hooks& hooks = *static_cast<Hooks*>(context);
    if (hooks.failed) return;
    py::gil_scoped_acquire held;
    if (PyErr_Occurred()) return;
    try {
        hooks.progress(py::str(text));
    } catch (py::error_already_set& raised) {
        raised.restore();
        hooks.failed = true;
    } catch (const std::exception& e) {
        // pybind11's own faults on the way (a cast): a RuntimeError, as it makes them elsewhere.
        PyErr_SetString(PyExc_RuntimeError, e.what());
        hooks.failed = true;
    }
}

// The arrays of a graph as the package hands them over: contiguous, of the
// dtype named; anything else is refused rather than read in another order.
template <typename T>
py::array_t<T> graphArray(const py::object& array) {
    if (!py::isinstance<py::array_t<T>>(array)) throw py::value_error(pythonMessage::contiguous);
    const py::array_t<T> typed = py::reinterpret_borrow<py::array_t<T>>(array);
    if (typed.ndim() != 1 || !(typed.flags() & py::array::c_style)) throw py::value_error(pythonMessage::contiguous);
    return typed;
}

}  // namespace

py::tuple segmentPython(const py::tuple& args) {
    const py::array_t<double> value = graphArray<double>(args[0]);
    const py::array_t<int32_t> rowIndex = graphArray<int32_t>(args[1]);
    const py::array_t<int32_t> colStart = graphArray<int32_t>(args[2]);
    const uint64_t subRows = args[3].cast<uint64_t>(), subCols = args[4].cast<uint64_t>();
    const uint32_t segments = args[5].cast<uint32_t>();
    const double sigmaInt = args[6].cast<double>();
    const uint64_t step = args[7].cast<uint64_t>();
    const uint32_t threads = pyHost::threadsOf(args[8]);
    const py::object progress = py::reinterpret_borrow<py::object>(args[9]);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) throw py::type_error(pythonMessage::progress);

    const uint64_t n = subRows * subCols;
    // The library reads n + 1 column starts and as many entries as the last
    // says; it checks their order, but it cannot know the arrays' lengths.
    const uint64_t entries = static_cast<uint64_t>(value.size());
    const bool sized = static_cast<uint64_t>(colStart.size()) == n + 1 &&
                       static_cast<uint64_t>(rowIndex.size()) == entries && colStart.data()[n] >= 0 &&
                       static_cast<uint64_t>(colStart.data()[n]) <= entries;
    const SegmentCall call{"the image", segments, sigmaInt, step};
    SegmentOutput out{};
    if (!sized) throw py::value_error(segmentMessageText(SegmentResult::malformedGraph, call, out));

    pyHost::Buffer<int32_t> labels;
    if (!labels.allocate(n)) pyHost::failMemory(segmentMessageText(SegmentResult::outOfMemory, call, out).c_str());
    out.labels = labels.data;
    Hooks hooks;
    hooks.progress = progress;
    SegmentInputs<int32_t> in{};
    in.graph = SegmentGraph<int32_t>{colStart.data(), rowIndex.data(), value.data(), subRows, subCols};
    in.segments = segments;
    in.threads = threads;
    in.stop = StopHook{stopNow, &hooks};
    if (!progress.is_none()) in.progress = ProgressHook{sayLine, &hooks};
    SegmentResult result = SegmentResult::done;
    {
        py::gil_scoped_release free;
        result = segmentGraph<int32_t>(in, out);
    }
    // The callable's exception, even where the call ended before it asked
    // whether to stop (after its last line).
    if (hooks.failed) throw py::error_already_set();
    switch (result) {
        case SegmentResult::done:
            return py::make_tuple(labels.adopt(n), out.segmentsMade);
        case SegmentResult::stopped:
            // The hook found KeyboardInterrupt (or another handler's exception) set.
            if (PyErr_Occurred()) throw py::error_already_set();
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
        case SegmentResult::outOfMemory:
            pyHost::failMemory(segmentMessageText(result, call, out).c_str());
        case SegmentResult::notConverged:
        case SegmentResult::notFinite:
            throw std::runtime_error(segmentMessageText(result, call, out));
        default:
            throw py::value_error(segmentMessageText(result, call, out));
    }
}

}  // namespace tolvanik
