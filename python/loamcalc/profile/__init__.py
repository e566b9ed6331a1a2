"""Soil profiles for crop models: a table of horizons in, a DSSAT soil file
(.SOL) or an APSIM Next Generation soil (JSON) out.

Usage::

    python3 -m loamcalc.profile TABLE.csv --format {dssat,apsim} --output FILE
        [--overwrite | --append] [--crop NAME ...] [--initial-water FRACTION]
        [--columns NAME=COLUMN,...] [--units PRESET] [--skip-rejected]
        [--strict] [--quiet]

The table holds one row per layer: `profile`, `top` and `bottom` (cm),
`sand`, `clay` (%), `bd` (Mg/m3), `cf` (%) and `oc` (%), optionally `silt`
(else 100 - sand - clay), and per profile `site`, `country`, `lat`, `lon`,
`name`, DSSAT's surface fields (`salb`, `slu1`, `sldr`, `slro`, `slnf`,
`slpf`, `scom`), the soil `family`, the hydrologic group `hydgrp` and the
drainage class `drainagecl`; per layer optionally `ph`, `cec`, `nitrogen`
and `horizon`. The national soil databases' names are taken as well
(`hzdept_r`, `hzdepb_r`, `sandtotal_r`, `silttotal_r`, `claytotal_r`,
`dbthirdbar_r`, `fragvol_r`, `ph1to1h2o_r`, `cec7_r`, `hzname`, `taxclname`,
and `om_r`, organic matter, with organic carbon = OM / 1.724).

Every number is exact: a table's value is taken as the decimal it is written
as and given to the estimator as the single-precision number nearest it, as
the calculator reads it; each value written is that decimal, or the
estimator's single-precision result, rounded once to the decimals written.
A profile is written whole or not at all, and a file in full or not at all.
"""

from loamcalc.profile.apsim import (AIR_DRY_FRACTIONS, DEFAULT_PH, FBIOM_BY_DEPTH, FBIOM_DEEPEST, FINERT_BY_DEPTH,
                                    FINERT_DEEPEST, FOM_CN_RATIO, FOM_PER_MM, FOM_RATE, KL_BY_DEPTH, KL_DEEPEST,
                                    PH_RANGE, SOIL_CN_RATIO, SOLUTES, WATER_BALANCE, XF, apsim_text,
                                    initial_water_fraction, to_apsim)
from loamcalc.profile.command import FORMATS, main, write_atomically
from loamcalc.profile.dssat import (DSSAT_INPUTS, DSSAT_LAYER_HEADER, DSSAT_MAX_LAYERS, DSSAT_PASSED, DSSAT_SITE_HEADER,
                                    DSSAT_SOURCE, DSSAT_SURFACE_HEADER, DSSAT_TEXTURES, MISSING, SRGF_FULL_TO,
                                    SRGF_RATE, SURFACE_DECIMALS, header_fields, root_growth_factor, to_dssat)
from loamcalc.profile.estimates import (DUL_CEILING_FRACTION, DUL_CEILING_OFFSET, LL_FLOOR, PARTICLE_DENSITY,
                                        ProfileClamped, ProfileColumnsUnused, Result, Written, clamp_notes, dul_ceiling,
                                        estimate_profiles, model_inputs, whole_soil_porosity, written_limits)
from loamcalc.profile.hydrology import CURVE_NUMBERS, DRAINAGE_RATES, SURFACE_DEFAULTS, surface_value
from loamcalc.profile.exact import nearest_float32, read_decimal, rounded
from loamcalc.profile.table import (ALIASES, CLASS_COLUMNS, COLUMN_NAMES, DRAINAGE_CLASSES, HYDROLOGIC_GROUPS,
                                    LAYER_COLUMNS, LAYER_TEXTS, OM_PER_OC, PROFILE_ALIASES, PROFILE_COLUMNS,
                                    SURFACE_COLUMNS, Layer, Profile, ProfileError, ProfileSkipped, read_profiles)

__all__ = [
    "AIR_DRY_FRACTIONS",
    "ALIASES",
    "CLASS_COLUMNS",
    "COLUMN_NAMES",
    "CURVE_NUMBERS",
    "DEFAULT_PH",
    "DRAINAGE_CLASSES",
    "DRAINAGE_RATES",
    "DSSAT_INPUTS",
    "DSSAT_LAYER_HEADER",
    "DSSAT_MAX_LAYERS",
    "DSSAT_PASSED",
    "DSSAT_SITE_HEADER",
    "DSSAT_SOURCE",
    "DSSAT_SURFACE_HEADER",
    "DSSAT_TEXTURES",
    "DUL_CEILING_FRACTION",
    "DUL_CEILING_OFFSET",
    "FBIOM_BY_DEPTH",
    "FBIOM_DEEPEST",
    "FINERT_BY_DEPTH",
    "FINERT_DEEPEST",
    "FOM_CN_RATIO",
    "FOM_PER_MM",
    "FOM_RATE",
    "FORMATS",
    "HYDROLOGIC_GROUPS",
    "KL_BY_DEPTH",
    "KL_DEEPEST",
    "LAYER_COLUMNS",
    "LAYER_TEXTS",
    "LL_FLOOR",
    "Layer",
    "MISSING",
    "OM_PER_OC",
    "PARTICLE_DENSITY",
    "PH_RANGE",
    "PROFILE_ALIASES",
    "PROFILE_COLUMNS",
    "Profile",
    "ProfileClamped",
    "ProfileColumnsUnused",
    "ProfileError",
    "ProfileSkipped",
    "Result",
    "SOIL_CN_RATIO",
    "SOLUTES",
    "SRGF_FULL_TO",
    "SRGF_RATE",
    "SURFACE_COLUMNS",
    "SURFACE_DECIMALS",
    "SURFACE_DEFAULTS",
    "WATER_BALANCE",
    "Written",
    "XF",
    "apsim_text",
    "clamp_notes",
    "dul_ceiling",
    "estimate_profiles",
    "header_fields",
    "initial_water_fraction",
    "main",
    "model_inputs",
    "nearest_float32",
    "read_decimal",
    "read_profiles",
    "root_growth_factor",
    "rounded",
    "surface_value",
    "to_apsim",
    "to_dssat",
    "whole_soil_porosity",
    "write_atomically",
    "written_limits",
]
