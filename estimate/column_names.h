// The names national soil databases give the columns of a horizon table,
// and the column of ours each holds: how every door (the R package's data
// frames and rasters, the profile command's tables) recognises such a table
// without being told. Data only.
#pragma once

#include <span>
#include <string_view>

namespace loamcalc {

struct ColumnAlias {
  std::string_view column;  // the database's name
  std::string_view ours;    // an input (sand, clay, silt, bd, cf, om) or a depth (top, bottom)
};

inline constexpr ColumnAlias kColumnAliases[] = {
    {"hzdept_r", "top"},     {"hzdepb_r", "bottom"}, {"sandtotal_r", "sand"}, {"silttotal_r", "silt"},
    {"claytotal_r", "clay"}, {"dbthirdbar_r", "bd"}, {"om_r", "om"},          {"fragvol_r", "cf"},
};

inline std::span<const ColumnAlias> column_aliases() noexcept { return kColumnAliases; }

}  // namespace loamcalc
