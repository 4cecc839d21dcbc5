// The Python extension tolvanik._native: the three functions under the names that the package tolvanik wraps, the segmentation where it is built, the memory left that their checks count, and its warning category.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>

#include "host_python.h"
#include "memory_left.h"
#include "module_python.h"

namespace py = pybind11;

// Zero until the module's initialisation below sets it.
unsigned long tolvanik::pyHost::mainThread = 0;
PyObject* tolvanik::pyHost::warningCategory = nullptr;

PYBIND11_MODULE(_native, m) {
    tolvanik::pyHost::mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.doc() = "The kernel of tolvanik for Python; use the package tolvanik, which makes the sparse matrix.";
    // Every argument as the object it is: the module's own checks decide, and
    // nothing is converted on the way in.
    m.def(
        "weights",
        [](py::object image, py::object nbrIndex, py::object nbrStart, py::object unitDist2, py::object sigmaDist,
           py::object sigmaInt, py::object subgrid, py::object subRows, py::object subCols, py::object nbrRow,
           py::object threads) {
            return tolvanik::weightsPython(py::make_tuple(image, nbrIndex, nbrStart, unitDist2, sigmaDist, sigmaInt,
                                                          subgrid, subRows, subCols, nbrRow, threads));
        },
        py::arg("image"), py::arg("nbr_index"), py::arg("nbr_start"), py::arg("unit_dist2"), py::arg("sigma_dist"),
        py::arg("sigma_int"), py::arg("subgrid"), py::arg("sub_rows"), py::arg("sub_cols"), py::arg("nbr_row"),
        py::arg("threads") = py::none());
    tolvanik::pyHost::warningCategory = PyErr_NewExceptionWithDoc(
        "tolvanik.TolvanikWarning", "The warnings of tolvanik: an image far from the scale of sigma_int, NaN weights, "
        "centres outside the image.", PyExc_UserWarning, nullptr);
    if (tolvanik::pyHost::warningCategory == nullptr) throw py::error_already_set();
    m.attr("TolvanikWarning") = py::reinterpret_borrow<py::object>(tolvanik::pyHost::warningCategory);
    m.def(
        "affinity",
        [](py::object image, py::object step, py::object radius, py::object unitDist2, py::object sigmaDist,
           py::object sigmaInt, py::object channelAxis, py::object threads) {
            return tolvanik::affinityPython(
                py::make_tuple(image, step, radius, unitDist2, sigmaDist, sigmaInt, channelAxis, threads));
        },
        py::arg("image"), py::arg("step"), py::arg("radius"), py::arg("unit_dist2"), py::arg("sigma_dist"),
        py::arg("sigma_int"), py::arg("channel_axis"), py::arg("threads") = py::none());
    m.def(
        "neighbours",
        [](py::object rows, py::object cols, py::object step, py::object radius) {
            return tolvanik::neighboursPython(py::make_tuple(rows, cols, step, radius));
        },
        py::arg("M"), py::arg("N"), py::arg("step"), py::arg("radius"));
#ifdef TOLVANIK_PYTHON_SEGMENTATION
    // Built only where Eigen and Spectra were found: the package tells its
    // absence from its own message.
    m.def(
        "segment",
        [](py::object data, py::object indices, py::object indptr, py::object subRows, py::object subCols,
           py::object segments, py::object sigmaInt, py::object step, py::object threads, py::object progress) {
            return tolvanik::segmentPython(py::make_tuple(data, indices, indptr, subRows, subCols, segments, sigmaInt,
                                                          step, threads, progress));
        },
        py::arg("data"), py::arg("indices"), py::arg("indptr"), py::arg("sub_rows"), py::arg("sub_cols"),
        py::arg("segments"), py::arg("sigma_int"), py::arg("step"), py::arg("threads") = py::none(),
        py::arg("progress") = py::none());
#endif
    // The figure of what is left that the three functions' checks take, for
    // the checks of their callers: bytes, or inf where nothing says.
    m.def("memory_left", []() -> py::object {
        const tolvanik::MemoryRoom room = tolvanik::memoryRoom(~uint64_t{0});
        if (room.fault != nullptr) tolvanik::pyHost::failMemory(room.fault);
        if (room.left == ~uint64_t{0}) return py::float_(std::numeric_limits<double>::infinity());
        return py::int_(room.left);
    });
}
