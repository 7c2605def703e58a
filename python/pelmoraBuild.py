"""The build backend of `pip install .` and `python3 -m build`: the module built by CMake for the
Python that runs the build, packed as a wheel with its type stubs and dist-info.

It needs nothing from the network and nothing beyond the standard library, so pip's isolated
build works offline: CMake, a C++ compiler, pybind11 (Debian: pybind11-dev) and the headers of
that Python (python3-dev) do the work. The version is CMakeLists.txt's project VERSION, the one
place it is written. PELMORA_CMAKE_BUILD_DIR names a CMake build folder to build the module in
(an existing one is reused as it is configured, as the tests do); otherwise a temporary one is
configured with the module alone. PELMORA_BUILT_MODULE names a module already built, packed as
it is without building anything.
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
NAME = "pelmora"
SUMMARY = "The Pelmora Game Boy (DMG) emulator's machine inside a Python script"
# What the sdist leaves out of the source tree: build folders (build, build-asan...), dist, caches.
SKIPPED = {"dist", "__pycache__", ".pytest_cache", ".mypy_cache"}


def version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    match = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9.]+)", text, re.M)
    if not match:
        raise RuntimeError("CMakeLists.txt names no project VERSION")
    return match.group(1)


def metadata():
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version()}\nSummary: {SUMMARY}\n"
            "License: MIT\nRequires-Python: >=3.8\nRequires-Dist: numpy\n")


def wheel_tag():
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}-{platform}"


def build_module(work):
    """Builds the module for this Python; returns the built file."""
    built = os.environ.get("PELMORA_BUILT_MODULE")
    if built:  # a module already built (the tests' own), packed as it is
        return Path(built)
    build = os.environ.get("PELMORA_CMAKE_BUILD_DIR")
    if build:
        build = Path(build)
    else:
        build = Path(work) / "cmake"
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DPELMORA_TESTS=OFF", "-DPELMORA_DESKTOP=OFF", f"-DPELMORA_PYTHON={sys.executable}"],
                       check=True, stdout=sys.stderr)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 4)))
    subprocess.run(["cmake", "--build", str(build), "--target", "pelmora_python", "-j", jobs], check=True,
                   stdout=sys.stderr)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    built = build / "python" / f"{NAME}{suffix}"
    if not built.is_file():
        raise RuntimeError(f"the build made no {built} (was it configured for another Python?)")
    return built


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def dist_info():
    return f"{NAME}-{version()}.dist-info"


def wheel_files(module):
    """The wheel's files as (name in the wheel, bytes)."""
    stub = (SOURCE / "python" / "pelmora.pyi").read_bytes()
    info = dist_info()
    return [
        (module.name, module.read_bytes()),
        (f"{NAME}.pyi", stub),  # beside the module, where editors look
        (f"{NAME}-stubs/__init__.pyi", stub),  # the stub package type checkers look for
        (f"{NAME}-stubs/py.typed", (SOURCE / "python" / "py.typed").read_bytes()),
        (f"{info}/METADATA", metadata().encode()),
        (f"{info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: pelmoraBuild\nRoot-Is-Purelib: false\n"
                          f"Tag: {wheel_tag()}\n".encode()),
        (f"{info}/top_level.txt", f"{NAME}\n".encode()),
    ]


# ---------------------------------------------------------------------------------------------
# The hooks pip and build call (PEP 517)

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="pelmora-wheel-") as work:
        files = wheel_files(build_module(work))
    name = f"{NAME}-{version()}-{wheel_tag()}.whl"
    record = f"{dist_info()}/RECORD"
    with zipfile.ZipFile(Path(wheel_directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        lines = ""
        for path, data in files:
            info = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if path.endswith(".so") else 0o644) << 16
            wheel.writestr(info, data, zipfile.ZIP_DEFLATED)
            lines += record_line(path, data)
        wheel.writestr(zipfile.ZipInfo(record, date_time=(1980, 1, 1, 0, 0, 0)), lines + f"{record},,\n")
    return name


def sdist_paths():
    for root, folders, names in os.walk(SOURCE):
        top = Path(root) == SOURCE
        folders[:] = sorted(f for f in folders if f not in SKIPPED and not f.startswith(".")
                            and not (top and f.startswith("build")))
        for name in sorted(names):
            if not name.endswith(".pyc") and not (top and name.startswith(".")):
                yield Path(root) / name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{version()}"
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for path in sdist_paths():
            sdist.add(path, f"{base}/{path.relative_to(SOURCE)}", recursive=False)
        data = metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return name


if __name__ == "__main__":
    # python3 python/pelmoraBuild.py FOLDER: a wheel into FOLDER, as the hooks make it.
    target = Path(sys.argv[1] if len(sys.argv) > 1 else "dist")
    target.mkdir(parents=True, exist_ok=True)
    print(target / build_wheel(str(target)))
    shutil.rmtree(SOURCE / "python" / "__pycache__", ignore_errors=True)
