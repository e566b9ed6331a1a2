"""Every public name of the Python package has its entry in the built
manual's API reference (LOAMCALC_MANUAL, build/docs/html, its objects.inv).
Public are the names of a module's __all__; in a module without one, the
functions and classes it defines and the constants it documents (a "#:"
comment before the assignment), each name without a leading underscore."""

import importlib
import inspect
import os
import pathlib
import re

from sphinx.util.inventory import InventoryFile

import loamcalc

ROOT = pathlib.Path(__file__).resolve().parents[2]
MANUAL = pathlib.Path(os.environ.get("LOAMCALC_MANUAL", ROOT / "build/docs/html"))
MODULES = ("loamcalc", "loamcalc.units", "loamcalc.textures", "loamcalc.triangle", "loamcalc.raster",
           "loamcalc.profile")


def public_names(module_name):
    module = importlib.import_module(module_name)
    if hasattr(module, "__all__"):
        return {name for name in module.__all__ if name != "__version__"}
    defined = {name for name, value in vars(module).items()
               if (inspect.isfunction(value) or inspect.isclass(value)) and value.__module__ == module_name}
    documented = set(re.findall(r"^#:.*\n(?:#:.*\n)*([A-Za-z]\w*)\s*[:=]", inspect.getsource(module), re.M))
    return {name for name in defined | documented if not name.startswith("_")}


def documented():
    with open(MANUAL / "objects.inv", "rb") as stream:
        inventory = InventoryFile.load(stream, "", lambda base, uri: uri)
    return {name for kind, entries in inventory.items() if kind.startswith("py:") for name in entries}


def test_every_public_name_has_its_api_entry():
    assert loamcalc.__all__
    names = {f"{module}.{name}" for module in MODULES for name in public_names(module)} | set(MODULES[1:])
    missing = sorted(names - documented())
    assert missing == [], f"public names without an entry in the API reference: {missing}"
