# Builds the Python module tolvanik (the kernel and its checks, and the segmentation where Eigen and Spectra are found, with a pybind11 adapter) with Debian's packages alone.
import os

from setuptools import Extension, setup

sources = ["gateway/module_python.cpp", "gateway/weights_python.cpp", "gateway/neighbours_python.cpp",
           "gateway/affinity_python.cpp", "gateway/blocks_python.cpp", "gateway/weights_arguments.cpp",
           "gateway/neighbours_arguments.cpp", "gateway/affinity_arguments.cpp", "gateway/affinity_memory.cpp",
           "gateway/affinity_image.cpp", "gateway/affinity_warnings.cpp", "gateway/affinity_lists.cpp",
           "gateway/affinity_options.cpp",
           "platform/memory_left.cpp", "platform/thread_count.cpp", "platform/native_threads.cpp",
           "kernel/weights.cpp", "kernel/threaded_weights.cpp", "kernel/threaded_neighbours.cpp",
           "kernel/worker_threads.cpp", "kernel/chunk_way_choice.cpp", "kernel/chunk_way_portable.cpp",
           "kernel/chunk_way_four_lane.cpp", "kernel/exp_four_lane.cpp", "kernel/neighbours.cpp",
           "kernel/colour_weights.cpp"]



def header_folder(variable, defaults, header):
    """The first folder that holds header: those that the environment variable names (separated as PATH is),
    then the usual ones; None where none does."""
    named = [folder for folder in os.environ.get(variable, "").split(os.pathsep) if folder]
    for folder in named + defaults:
        if os.path.isfile(os.path.join(folder, header)):
            return folder
    return None


# The segmentation over Eigen 3.4 and Spectra, header-only (Debian: libeigen3-dev libspectra-dev), where both are
# found; without them the module is built without it, and tolvanik.segment says what to install.
eigen = header_folder("TOLVANIK_EIGEN_INCLUDE", ["/usr/include/eigen3", "/usr/local/include/eigen3"], "Eigen/Core")
spectra = header_folder("TOLVANIK_SPECTRA_INCLUDE", ["/usr/include", "/usr/local/include"],
                        "Spectra/SymEigsSolver.h")
include_dirs = ["kernel", "gateway", "platform"]
macros = []
if eigen and spectra:
    sources += ["gateway/segment_python.cpp", "segmentation/segment.cpp", "segmentation/graph_pieces.cpp",
                "segmentation/eigenvectors.cpp", "segmentation/multilevel.cpp", "segmentation/kmeans.cpp", "segmentation/segment_message.cpp"]
    include_dirs += ["segmentation", eigen, spectra]
    # Eigen's scalar code, as the CMake build's: its vector code fuses multiply-adds on ARM whatever the flags,
    # and the labels are to be the same bits on every platform and in every host.
    macros = [("TOLVANIK_PYTHON_SEGMENTATION", "1"), ("EIGEN_DONT_VECTORIZE", "1")]

native = Extension("tolvanik._native", sources=sources, include_dirs=include_dirs, define_macros=macros,
                   language="c++",
                   # The kernel's sources keep products from being fused, so no flag changes a value.
                   extra_compile_args=["-std=c++17", "-O3", "-fvisibility=hidden", "-Wall", "-Wextra", "-ffp-contract=off"])

setup(name="tolvanik", version="0.1.0",
      description="Sparse Gaussian affinity matrices of images and their spectral segmentation",
      packages=["tolvanik"], package_dir={"": "python"}, ext_modules=[native],
      install_requires=["numpy", "scipy"], python_requires=">=3.9",
      # Out of the way of CMake's build folder, and compiled four at a time.
      options={"build": {"build_base": "build/python"},
               "build_ext": {"parallel": min(4, os.cpu_count() or 1)},
               "egg_info": {"egg_base": "build/python"}})
