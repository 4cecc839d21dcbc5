# Builds the Python module tolvanik (the kernel and its checks with a pybind11 adapter) with Debian's packages alone.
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

native = Extension("tolvanik._native", sources=sources, include_dirs=["kernel", "gateway", "platform"],
                   language="c++",
                   # The kernel's sources keep products from being fused, so no flag changes a value.
                   extra_compile_args=["-std=c++17", "-O3", "-fvisibility=hidden", "-Wall", "-Wextra"])

setup(name="tolvanik", version="0.1.0", description="Sparse Gaussian affinity matrices of images",
      packages=["tolvanik"], package_dir={"": "python"}, ext_modules=[native],
      install_requires=["numpy", "scipy"], python_requires=">=3.9",
      # Out of the way of CMake's build folder, and compiled four at a time.
      options={"build": {"build_base": "build/python"},
               "build_ext": {"parallel": min(4, os.cpu_count() or 1)},
               "egg_info": {"egg_base": "build/python"}})
