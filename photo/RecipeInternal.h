// Helpers the recipe's reading and writing share.
#pragma once

#include "PhotoRecipe.h"

namespace quadrata {

// Millimetres per unit of a real size, and the unit's suffix.
inline double UnitMm(TRealSize::Unit unit) {
    switch (unit) {
    case TRealSize::Unit::Centimetre:
        return 10;
    case TRealSize::Unit::Inch:
        return 25.4;
    default:
        return 1;
    }
}

inline const char* UnitName(TRealSize::Unit unit) {
    switch (unit) {
    case TRealSize::Unit::Centimetre:
        return "cm";
    case TRealSize::Unit::Inch:
        return "in";
    default:
        return "mm";
    }
}

} // namespace quadrata
