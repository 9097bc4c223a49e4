"""The package as a user installs it from the repaired wheel (`make test-wheel`
sets BRENVALD_WHEEL=1): its compiled libraries come from the wheel, never from
the system, and it carries its type stubs and a released package's metadata."""
import importlib.metadata
import os
import pathlib
import re
import sys

import pytest

import brenvald as bv

pytestmark = pytest.mark.skipif(os.environ.get("BRENVALD_WHEEL") != "1",
                                reason="checks the package installed from the wheel")

PACKAGE = pathlib.Path(bv.__file__).resolve().parent
# Where auditwheel puts the libraries it copies into the wheel.
BUNDLED = PACKAGE.parent / "brenvald.libs"


def mapped_files():
    with open("/proc/self/maps") as maps:
        return {line.split(maxsplit=5)[5].strip() for line in maps
                if len(line.split(maxsplit=5)) == 6 and line.split(maxsplit=5)[5].startswith("/")}


@pytest.mark.parametrize("library", ["tbb", "sleef"])
def test_the_module_loads_its_libraries_from_the_wheel(library):
    # A run on the pool, so that oneTBB has started its threads.
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 20), algorithm=bv.Ga(seed=1),
               problem=bv.problems.Sphere(dimensions=20), stop=bv.Stop(generations=5))
    assert r.generations == 5
    # libtbb.so.12 from the system, libtbb-1a2b3c4d.so.12 from the wheel; never
    # a namesake such as libtbbmalloc.
    name = re.compile(rf"lib{library}(-[0-9a-f]+)?\.so")
    loaded = [pathlib.Path(p) for p in mapped_files() if name.match(os.path.basename(p))]
    assert loaded, f"no lib{library} mapped"
    assert {p.parent for p in loaded} == {BUNDLED}, loaded


def test_the_package_is_the_installed_one():
    assert PACKAGE.is_relative_to(pathlib.Path(sys.prefix).resolve())
    assert pathlib.Path(bv._brenvald.__file__).resolve().parent == PACKAGE


def test_the_wheel_holds_the_type_stubs():
    installed = {str(f) for f in importlib.metadata.files("brenvald")}
    for stub in ["brenvald/py.typed", "brenvald/_brenvald.pyi", "brenvald/settings/__init__.pyi"]:
        assert stub in installed and (PACKAGE.parent / stub).is_file(), stub


def test_the_metadata_reads_as_a_released_package():
    meta = importlib.metadata.metadata("brenvald")
    assert meta["Name"] == "brenvald" and meta["Version"] == bv.__version__
    assert meta["Summary"] and meta["Requires-Python"] == ">=3.11"
    assert meta["Description-Content-Type"] == "text/markdown"
    assert meta["Description"].startswith("# brenvald")
    assert "plot" in meta.get_all("Provides-Extra")
    assert 'matplotlib; extra == "plot"' in meta.get_all("Requires-Dist")
    assert "Typing :: Typed" in meta.get_all("Classifier")
