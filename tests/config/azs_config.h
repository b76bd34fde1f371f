#pragma once
// "GetAZSConfig" answers in the layout the import reads: element 2 the fuel
// kinds (plus three trailing elements that are not fuels), element 3 the
// dispensers with their nozzles from index 1, element 10 the payment kinds.

#include <string>
#include <vector>

#include "station/variant.h"

namespace ormisto::test {

inline Variant Fuel(const std::string& code, const std::string& name) {
    return VariantArray{code, 0, 0, 0, name};
}

inline Variant Nozzle(const std::string& fuelCode, double value) {
    return VariantArray{fuelCode, 0, value};
}

inline Variant Dispenser(const std::vector<Variant>& nozzles) {
    VariantArray list{Variant()};  // index 0 is not a nozzle
    list.insert(list.end(), nozzles.begin(), nozzles.end());
    return VariantArray{0, 0, 0, 0, list};
}

inline Variant PaymentKind(int32_t category, int32_t id, const std::string& name) {
    return VariantArray{category, id, VariantArray{VariantArray{name}}};
}

struct AzsConfig {
    std::vector<Variant> fuels;
    std::vector<Variant> tail{"tail", "tail", "tail"};  // the three elements after the fuels
    std::vector<Variant> dispensers;
    Variant paymentKinds = VariantArray{VariantArray{}};  // element 10 as it stands

    Variant Build() const {
        VariantArray fuelList = fuels;
        fuelList.insert(fuelList.end(), tail.begin(), tail.end());
        VariantArray result(11);
        result[2] = fuelList;
        result[3] = VariantArray(dispensers);
        result[10] = paymentKinds;
        return result;
    }
};

// Element 10 holding the given entries.
inline Variant PaymentKinds(const std::vector<Variant>& entries) {
    return VariantArray{VariantArray(entries)};
}

}  // namespace ormisto::test
