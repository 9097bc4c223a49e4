"""The package as a user installs it from the repaired wheel (`make test-wheel`
sets BRENVALD_WHEEL=1): its compiled libraries come from the wheel, never from
the system, and it carries its type stubs and a released package's metadata."""
import importlib.metadata
import os
import pathlib
import re
import sys
import tomllib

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
    # What pyproject.toml declares, no more: the NumPy floor `make test-wheel-floor` tests.
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    assert meta["Requires-Python"] == project["requires-python"]
    assert sorted(meta.get_all("Requires-Dist")) == sorted(
        [*project["dependencies"], *(f'{r}; extra == "{extra}"' for extra, rs in
                                     project["optional-dependencies"].items() for r in rs)])


ROOT = pathlib.Path(__file__).resolve().parents[2]
# Each library the wheel carries, by the start of its file's name in
# brenvald.libs, and the licence files that cover it.
BUNDLED_LICENCES = {"libtbb": ["third-party/oneTBB/copyright", "third-party/oneTBB/Apache-2.0"],
                    "libsleef": ["third-party/SLEEF/copyright"]}
LICENCES = ["LICENSE", "NOTICE", *(f for files in BUNDLED_LICENCES.values() for f in files)]


def test_the_wheel_carries_the_licences():
    meta = importlib.metadata.metadata("brenvald")
    assert meta["License-Expression"] == "Apache-2.0"
    assert sorted(meta.get_all("License-File")) == sorted(LICENCES)
    wheel = importlib.metadata.distribution("brenvald")
    for name in LICENCES:
        assert wheel.read_text(f"licenses/{name}") == (ROOT / name).read_text(), name
    assert wheel.read_text("licenses/LICENSE").split()[:4] == ["Apache", "License", "Version", "2.0,"]
    assert "Boost Software License - Version 1.0" in wheel.read_text(
        "licenses/third-party/SLEEF/copyright")
    # Every library in brenvald.libs is one the licences cover, and NOTICE names it.
    notice = wheel.read_text("licenses/NOTICE")
    for library in BUNDLED.iterdir():
        covered = [k for k in BUNDLED_LICENCES if library.name.startswith(k + "-")]
        assert covered, f"{library.name} carries no licence"
        for name in BUNDLED_LICENCES[covered[0]]:
            assert name in notice, name


@pytest.mark.parametrize("package, copy", [("libtbb12", "third-party/oneTBB/copyright"),
                                           ("libsleef3", "third-party/SLEEF/copyright"),
                                           ("base-files", "third-party/oneTBB/Apache-2.0")])
def test_the_licences_are_those_of_the_libraries_the_build_bundled(package, copy):
    # The texts Debian's packages install beside the libraries the repair copies in.
    shipped = pathlib.Path(f"/usr/share/doc/{package}/copyright" if package != "base-files"
                           else "/usr/share/common-licenses/Apache-2.0")
    if not shipped.is_file():
        pytest.skip(f"{shipped} is not on this machine")
    assert (ROOT / copy).read_text() == shipped.read_text()
