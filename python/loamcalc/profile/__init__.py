"""Soil profiles for crop models: a table of horizons in, a DSSAT soil file
(.SOL) or an APSIM Next Generation soil (JSON) out.

    python3 -m loamcalc.profile TABLE.csv --format {dssat,apsim} --output FILE
        [--crop NAME ...] [--columns NAME=COLUMN,...] [--units PRESET]
        [--skip-rejected]

The table holds one row per layer: `profile`, `top` and `bottom` (cm),
`sand`, `clay` (%), `bd` (Mg/m3), `cf` (%) and `oc` (%), optionally `silt`
(else 100 - sand - clay), and per profile `site`, `country`, `lat`, `lon`,
`name` and DSSAT's surface fields (`salb`, `slu1`, `sldr`, `slro`, `slnf`,
`slpf`). The national soil databases' names are taken as well (`hzdept_r`,
`hzdepb_r`, `sandtotal_r`, `silttotal_r`, `claytotal_r`, `dbthirdbar_r`,
`fragvol_r`, and `om_r`, organic matter, with organic carbon = OM / 1.724).

Every number is exact: a table's value is taken as the decimal it is written
as and given to the estimator as the single-precision number nearest it, as
the calculator reads it; each value written is that decimal, or the
estimator's single-precision result, rounded once to the decimals written.
A profile is written whole or not at all, and a file in full or not at all.
"""

from loamcalc.profile.apsim import AIR_DRY_FRACTIONS, KL_BY_DEPTH, KL_DEEPEST, XF, apsim_text, to_apsim
from loamcalc.profile.command import FORMATS, main, write_atomically
from loamcalc.profile.dssat import (DSSAT_INPUTS, DSSAT_LAYER_HEADER, DSSAT_SITE_HEADER, DSSAT_SOURCE,
                                    DSSAT_SURFACE_HEADER, DSSAT_TEXTURES, MISSING, SRGF_FULL_TO, SRGF_RATE,
                                    SURFACE_DECIMALS, SURFACE_DEFAULTS, header_fields, root_growth_factor, to_dssat)
from loamcalc.profile.estimates import (DUL_CEILING_FRACTION, DUL_CEILING_OFFSET, LL_FLOOR, PARTICLE_DENSITY, Result,
                                        Written, dul_ceiling, estimate_profiles, model_inputs, written_limits)
from loamcalc.profile.exact import nearest_float32, rounded
from loamcalc.profile.table import (ALIASES, COLUMN_NAMES, LAYER_COLUMNS, OM_PER_OC, PROFILE_COLUMNS, SURFACE_COLUMNS,
                                    Layer, Profile, ProfileError, ProfileSkipped, read_profiles)

__all__ = [
    "AIR_DRY_FRACTIONS", "ALIASES", "DUL_CEILING_FRACTION", "DUL_CEILING_OFFSET", "LL_FLOOR", "dul_ceiling",
    "model_inputs", "COLUMN_NAMES", "DSSAT_INPUTS", "DSSAT_LAYER_HEADER", "DSSAT_SITE_HEADER",
    "DSSAT_SOURCE", "DSSAT_SURFACE_HEADER", "DSSAT_TEXTURES", "FORMATS", "KL_BY_DEPTH", "KL_DEEPEST", "LAYER_COLUMNS",
    "Layer", "MISSING", "OM_PER_OC", "PARTICLE_DENSITY", "PROFILE_COLUMNS", "Profile", "ProfileError",
    "ProfileSkipped", "Result", "SRGF_FULL_TO", "SRGF_RATE", "SURFACE_COLUMNS", "SURFACE_DECIMALS",
    "SURFACE_DEFAULTS", "Written", "XF", "apsim_text", "estimate_profiles", "header_fields", "main",
    "nearest_float32", "read_profiles", "root_growth_factor", "rounded", "to_apsim", "to_dssat",
    "write_atomically", "written_limits",
]
