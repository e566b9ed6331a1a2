"""The APSIM Next Generation soil (JSON): a profile as a Models.Soils.Soil
node with its Physical arrays and a SoilCrop per crop (air-dry water, KL and
XF by depth), the crops' names checked, to_apsim, and apsim_text, the
file's layout."""

import json
from decimal import Decimal
from fractions import Fraction

from loamcalc.profile.estimates import _build, _mid_depth, _warn, written_limits
from loamcalc.profile.exact import _shortest, rounded
from loamcalc.profile.table import ProfileError
from loamcalc.textures import texture_class

# APSIM's air-dry water content: a fraction of LL15 by the layer's mid-depth
# (cm): (mid-depth below which it holds, fraction); LL15 itself deeper.
AIR_DRY_FRACTIONS = ((15, Fraction("0.5")), (30, Fraction("0.8")))
# The crops' KL (per day) by the layer's mid-depth (cm), the deepest last; XF
# is 1 in every layer.
KL_BY_DEPTH = ((60, Fraction("0.06")), (120, Fraction("0.04")), (150, Fraction("0.02")))
KL_DEEPEST = Fraction("0.01")
XF = 1


def _soil_crop_name(crop):
    return crop if crop.endswith("Soil") else crop + "Soil"


def _by_mid_depth(layer, steps, deepest):
    mid = _mid_depth(layer)
    return next((value for below, value in steps if mid < below), deepest)


def _apsim_soil(profile, results, crops):
    """One profile as a Models.Soils.Soil node. Every number is the double
    nearest its exact value, which JSON shows as its shortest decimal text."""
    arrays = {key: [] for key in ("Thickness", "ParticleSizeSand", "ParticleSizeSilt", "ParticleSizeClay", "Rocks",
                                  "Texture", "BD", "AirDry", "LL15", "DUL", "SAT", "KS")}
    kls = []
    for layer, result in zip(profile.layers, results):
        bd = Decimal(repr(float(layer.bd)))  # the bulk density as the file shows it
        limits = written_limits(result, bd)
        fraction = _by_mid_depth(layer, AIR_DRY_FRACTIONS, 1)
        values = {
            "Thickness": (layer.bottom - layer.top) * 10,  # cm to mm
            "ParticleSizeSand": layer.sand, "ParticleSizeSilt": layer.silt, "ParticleSizeClay": layer.clay,
            "Rocks": layer.cf, "BD": bd, "LL15": limits.ll, "DUL": limits.dul, "SAT": limits.sat,
            "AirDry": rounded(Fraction(limits.ll) * fraction, 3, down=True),
            "KS": _shortest(result.ksat).scaleb(1),  # cm/d to mm/day, exactly
        }
        for key, value in values.items():
            arrays[key].append(float(value))
        arrays["Texture"].append(texture_class(float(layer.sand), float(layer.clay)))
        kls.append(float(_by_mid_depth(layer, KL_BY_DEPTH, KL_DEEPEST)))
    crop_nodes = [{"$type": "Models.Soils.SoilCrop, Models", "LL": list(arrays["LL15"]), "KL": kls,
                   "XF": [float(XF)] * len(kls), "Name": _soil_crop_name(crop), "Children": []} for crop in crops]
    top = profile.layers[0]
    soil = {"$type": "Models.Soils.Soil, Models", "Name": profile.id}
    for key, value in (("SoilType", texture_class(float(top.sand), float(top.clay))), ("LocalName", profile.name),
                       ("Site", profile.site), ("Country", profile.country),
                       ("Latitude", profile.lat), ("Longitude", profile.lon)):
        if value is not None:
            soil[key] = float(value) if isinstance(value, Fraction) else value
    soil["DataSource"] = ("loamcalc: LL15, DUL and KS estimated from texture, bulk density, coarse fragments "
                          "and organic carbon")
    soil["Children"] = [{"$type": "Models.Soils.Physical, Models", **arrays, "Name": "Physical",
                         "Children": crop_nodes}]
    return soil


def _crop_names(crops):
    names, errors = [], []
    for crop in crops:
        crop = str(crop).strip()
        if not crop or not all(c.isascii() and (c.isalnum() or c == "_") for c in crop):
            errors.append(f"the crop {crop!r}: a crop's name is letters, digits and _")
        elif _soil_crop_name(crop) in map(_soil_crop_name, names):
            errors.append(f"the crop {crop!r} is named twice")
        else:
            names.append(crop)
    if errors:
        raise ProfileError(errors)
    return names


def _apsim_file(soils):
    return {
        "$type": "Models.Core.Simulations, Models",
        "Name": "Simulations",
        "Children": [{"$type": "Models.Core.Folder, Models", "Name": "Soils", "Children": soils}],
    }


def to_apsim(df, *, crops=(), columns=None, units="percent", skip_rejected=False):
    """The table's profiles as APSIM Next Generation soils, as a dict.

    The dict is an APSIM file (``Models.Core.Simulations``) holding a folder
    ``Soils`` with a ``Models.Soils.Soil`` per profile. Each soil holds a
    ``Models.Soils.Physical`` with the layers' arrays, and the Physical holds
    a ``Models.Soils.SoilCrop`` per crop of `crops`, named ``<crop>Soil``.
    The other parameters and the errors are those of :func:`to_dssat`;
    :func:`apsim_text` lays the dict out as the command writes it.
    """
    names = _crop_names(crops)
    built = _build(df, columns, units, skip_rejected, lambda p, results: _apsim_soil(p, results, names))
    _warn(built)
    return _apsim_file(built.rendered)


def apsim_text(node, indent=""):
    """JSON text of an APSIM dict: objects one member a line, arrays of
    plain values on one line."""
    inner = indent + "  "
    if isinstance(node, dict) and node:
        members = [f"{inner}{json.dumps(key, ensure_ascii=False)}: {apsim_text(value, inner)}"
                   for key, value in node.items()]
        return "{\n" + ",\n".join(members) + "\n" + indent + "}"
    if isinstance(node, list) and any(isinstance(item, (dict, list)) for item in node):
        return "[\n" + ",\n".join(inner + apsim_text(item, inner) for item in node) + "\n" + indent + "]"
    if isinstance(node, list):
        return "[" + ", ".join(json.dumps(item, ensure_ascii=False, allow_nan=False) for item in node) + "]"
    return json.dumps(node, ensure_ascii=False, allow_nan=False)
