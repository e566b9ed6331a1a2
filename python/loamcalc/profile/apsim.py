"""The APSIM Next Generation soil (JSON): a profile as a Models.Soils.Soil
node with its Physical arrays and a SoilCrop per crop (air-dry water, KL and
XF by depth), the crops' names checked, to_apsim, and apsim_text, the
file's layout."""

import json
from decimal import Context, Decimal
from fractions import Fraction

from loamcalc.profile.estimates import _build, _mid_depth, _warn, clamp_notes, written_limits
from loamcalc.profile.exact import _plain, _shortest, rounded
from loamcalc.profile.hydrology import surface_value
from loamcalc.profile.table import ProfileError, _depth
from loamcalc.textures import texture_class

# APSIM's air-dry water content: a fraction of LL15 by the layer's mid-depth
# (cm): (mid-depth below which it holds, fraction); LL15 itself deeper.
AIR_DRY_FRACTIONS = ((15, Fraction("0.5")), (30, Fraction("0.8")))
# The crops' KL (per day) by the layer's mid-depth (cm), the deepest last; XF
# is 1 in every layer.
KL_BY_DEPTH = ((60, Fraction("0.06")), (120, Fraction("0.04")), (150, Fraction("0.02")))
KL_DEEPEST = Fraction("0.01")
XF = 1

# The water balance's parameters that no column gives: stage-2 evaporation
# (summer and winter), soil water diffusivity, the curve number's reduction
# by cover, and the catchment of lateral flow (the model's own defaults but
# for the diffusivity, which it has none of).
WATER_BALANCE = {
    "SummerDate": "1-Nov", "SummerCona": 3.5, "WinterDate": "1-Apr", "WinterCona": 2.5,
    "DiffusConst": 40.0, "DiffusSlope": 16.0, "CNRed": 20.0, "CNCov": 0.8,
    "DischargeWidth": 5.0, "CatchmentArea": 10.0, "PSIDul": -100.0,
}
# The soil carbon pools where the table gives none: the fresh organic
# matter's C:N, the soil's C:N, and by the layer's mid-depth (cm) the share
# of microbial biomass and of inert carbon; the fresh organic matter of a
# layer is FOM_PER_MM kg/ha per mm of its thickness, times exp(FOM_RATE *
# mid-depth in cm).
FOM_CN_RATIO = 40.0
SOIL_CN_RATIO = 12.0
FBIOM_BY_DEPTH = ((15, Fraction("0.04")), (30, Fraction("0.02")))
FBIOM_DEEPEST = Fraction("0.01")
FINERT_BY_DEPTH = ((15, Fraction("0.4")), (30, Fraction("0.6")), (60, Fraction("0.8")))
FINERT_DEEPEST = Fraction("0.9")
FOM_PER_MM = Decimal(1)
FOM_RATE = Decimal("-0.02")
# The pH written where the table has none (in water), noted in the soil's
# Comments; the range the model accepts.
DEFAULT_PH = Fraction(7)
PH_RANGE = (Fraction("3.5"), Fraction(11))
# The solutes' initial values (ppm) in every layer.
SOLUTES = (("NO3", 1.0), ("NH4", 0.1), ("Urea", 0.0))


def _soil_crop_name(crop):
    return crop if crop.endswith("Soil") else crop + "Soil"


def _by_mid_depth(layer, steps, deepest):
    mid = _mid_depth(layer)
    return next((value for below, value in steps if mid < below), deepest)


def _initial_water(limits, fraction):
    """The initial water of a layer: LL15 and that fraction of the range up
    to DUL, to 3 decimals (ties to even), so between LL15 and DUL."""
    return rounded(Fraction(limits.ll) + Fraction(fraction) * (Fraction(limits.dul) - Fraction(limits.ll)), 3)


def _fom(layer):
    """The fresh organic matter of a layer, kg/ha, to 1 decimal."""
    context = Context(prec=40)
    mid = _mid_depth(layer)
    depth = context.divide(Decimal(mid.numerator), Decimal(mid.denominator))
    thickness = (layer.bottom - layer.top) * 10
    amount = Fraction(context.exp(depth * FOM_RATE)) * Fraction(FOM_PER_MM) * thickness
    return float(rounded(amount, 1))


def _node(type_name, name, **values):
    return {"$type": f"{type_name}, Models", "Name": name, **values, "Children": []}


def _apsim_soil(profile, results, crops, initial_water=1):
    """One profile as a Models.Soils.Soil node with every node a simulation
    needs. Every number is the double nearest its exact value, which JSON
    shows as its shortest decimal text."""
    pid = profile.id
    arrays = {key: [] for key in ("Thickness", "ParticleSizeSand", "ParticleSizeSilt", "ParticleSizeClay", "Rocks",
                                  "Texture", "BD", "AirDry", "LL15", "DUL", "SAT", "KS")}
    kls, water, faults = [], [], []
    for layer, result in zip(profile.layers, results):
        bd = Decimal(repr(float(layer.bd)))  # the bulk density as the file shows it
        limits = written_limits(result, bd, layer.cf)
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
        water.append(float(_initial_water(limits, initial_water)))
        if layer.ph is not None and not PH_RANGE[0] <= layer.ph <= PH_RANGE[1]:
            faults.append(f"profile {pid!r}, layer {_depth(layer)} cm: pH {_plain(layer.ph)} is outside the "
                          f"{_plain(PH_RANGE[0])} to {_plain(PH_RANGE[1])} APSIM takes")
    drainage = surface_value(profile, "sldr")
    if not 0 <= drainage <= 1:
        faults.append(f"profile {pid!r}: the drainage rate {_plain(drainage)} (SWCON) is not between 0 and 1")
    if faults:
        raise ProfileError(faults)
    thickness = arrays["Thickness"]
    layers = profile.layers
    crop_nodes = [_node("Models.Soils.SoilCrop", _soil_crop_name(crop), LL=list(arrays["LL15"]), KL=kls,
                        XF=[float(XF)] * len(kls)) for crop in crops]
    physical = _node("Models.Soils.Physical", "Physical", **arrays)
    physical["Children"] = crop_nodes
    evaporation = float(surface_value(profile, "slu1"))
    water_balance = _node("Models.WaterModel.WaterBalance", "SoilWater", ResourceName="WaterBalance",
                          SummerU=evaporation, WinterU=evaporation, **WATER_BALANCE,
                          Salb=float(surface_value(profile, "salb")), CN2Bare=float(surface_value(profile, "slro")),
                          Thickness=thickness, SWCON=[float(drainage)] * len(layers))
    organic = _node("Models.Soils.Organic", "Organic", FOMCNRatio=FOM_CN_RATIO, Thickness=thickness,
                    Carbon=[float(layer.oc) for layer in layers], CarbonUnits=0,
                    SoilCNRatio=[SOIL_CN_RATIO] * len(layers),
                    FBiom=[float(_by_mid_depth(layer, FBIOM_BY_DEPTH, FBIOM_DEEPEST)) for layer in layers],
                    FInert=[float(_by_mid_depth(layer, FINERT_BY_DEPTH, FINERT_DEEPEST)) for layer in layers],
                    FOM=[_fom(layer) for layer in layers])
    chemical = _node("Models.Soils.Chemical", "Chemical", Thickness=thickness,
                     PH=[float(DEFAULT_PH if layer.ph is None else layer.ph) for layer in layers], PHUnits=0)
    if all(layer.cec is not None for layer in layers):
        chemical["CEC"] = [float(layer.cec) for layer in layers]
        chemical["Children"] = chemical.pop("Children")
    water_node = _node("Models.Soils.Water", "Water", Thickness=thickness, InitialValues=water, RelativeTo="LL15",
                       FilledFromTop=False)
    solutes = [_node("Models.Soils.Solute", name, Thickness=thickness, InitialValues=[value] * len(layers),
                     InitialValuesUnits=0, WaterTableConcentration=0.0, D0=0.0, DepthConstant=0.0,
                     MaxDepthSoluteAccessible=0.0, RunoffEffectivenessAtMovingSolute=0.0, MaxEffectiveRunoff=0.0)
               for name, value in SOLUTES]
    top = layers[0]
    soil = {"$type": "Models.Soils.Soil, Models", "Name": pid}
    for key, value in (("SoilType", texture_class(float(top.sand), float(top.clay))), ("LocalName", profile.name),
                       ("Site", profile.site), ("Country", profile.country),
                       ("Latitude", profile.lat), ("Longitude", profile.lon)):
        if value is not None:
            soil[key] = float(value) if isinstance(value, Fraction) else value
    soil["DataSource"] = ("loamcalc: LL15, DUL and KS estimated from texture, bulk density, coarse fragments "
                          "and organic carbon")
    comments = clamp_notes(profile, results)
    if all(layer.ph is None for layer in layers):
        comments.append(f"no pH in the table: PH {_plain(DEFAULT_PH)} in every layer")
    if comments:
        soil["Comments"] = "; ".join(comments)
    soil["Children"] = [physical, water_balance, organic, chemical, water_node,
                        _node("Models.Soils.CERESSoilTemperature", "Temperature"),
                        _node("Models.Soils.Nutrients.Nutrient", "Nutrient", ResourceName="Nutrient"), *solutes]
    return soil


def _crop_name(crop):
    """The crop's name, stripped; ProfileError where it is not letters,
    digits and _."""
    crop = str(crop).strip()
    if not crop or not all(c.isascii() and (c.isalnum() or c == "_") for c in crop):
        raise ProfileError([f"the crop {crop!r}: a crop's name is letters, digits and _"])
    return crop


def _named_twice(crop):
    return f"the crop {crop!r} is named twice"


def _repeated_crops(names):
    """The names of `names` that name a crop an earlier one names (Wheat
    and WheatSoil are one crop)."""
    soils = [_soil_crop_name(name) for name in names]
    return [name for at, name in enumerate(names) if soils[at] in soils[:at]]


def _crop_names(crops):
    """The crops' names, each checked and none named twice; ProfileError
    with a message per fault."""
    names, errors = [], []
    for crop in crops:
        try:
            crop = _crop_name(crop)
        except ProfileError as error:
            errors += error.messages
            continue
        if _repeated_crops(names + [crop]):
            errors.append(_named_twice(crop))
        else:
            names.append(crop)
    if errors:
        raise ProfileError(errors)
    return names


def initial_water_fraction(value):
    """The fraction of the plant-available range the initial water fills, an
    exact value from 0 to 1; ProfileError otherwise."""
    try:
        fraction = Fraction(str(value).strip()) if not isinstance(value, Fraction) else value
    except (ValueError, ZeroDivisionError):
        raise ProfileError([f"the initial water {value!r} is not a number"]) from None
    if not 0 <= fraction <= 1:
        raise ProfileError([f"the initial water {value} is not a fraction from 0 to 1 of the plant-available range"])
    return fraction


def _apsim_file(soils):
    return {
        "$type": "Models.Core.Simulations, Models",
        "Name": "Simulations",
        "Children": [{"$type": "Models.Core.Folder, Models", "Name": "Soils", "Children": soils}],
    }


def to_apsim(df, *, crops=(), columns=None, units="percent", skip_rejected=False, initial_water=1):
    """The table's profiles as APSIM Next Generation soils, as a dict.

    The dict is an APSIM file (``Models.Core.Simulations``) holding a folder
    ``Soils`` with a ``Models.Soils.Soil`` per profile. Each soil holds a
    ``Models.Soils.Physical`` with the layers' arrays (and a
    ``Models.Soils.SoilCrop`` per crop of `crops`, named ``<crop>Soil``), the
    water balance ``SoilWater``, ``Organic``, ``Chemical``, the initial
    ``Water`` (LL15 and `initial_water`, a fraction from 0 to 1, of the range
    up to DUL), a soil temperature model, a ``Nutrient`` and the solutes NO3,
    NH4 and Urea. The other parameters and the errors are those of
    :func:`to_dssat`; :func:`apsim_text` lays the dict out as the command
    writes it.
    """
    names = _crop_names(crops)
    fraction = initial_water_fraction(initial_water)
    built = _build(df, columns, units, skip_rejected, lambda p, results: _apsim_soil(p, results, names, fraction))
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
