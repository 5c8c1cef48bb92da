#include "lang/Property.h"

namespace lang {

// Explicit specialisations, not instantiations: their initialisation is ordered, so
// the seventeen events take consecutive identifiers in table order at load.
#define LANG_PROPERTY_DEFINE_CHANGED(T) \
  template <>                           \
  Property<T, ValueAccessorModifier<T>>::ChangedEvent Property<T, ValueAccessorModifier<T>>::CHANGED{};
LANG_PROPERTY_VALUE_TYPES(LANG_PROPERTY_DEFINE_CHANGED)
#undef LANG_PROPERTY_DEFINE_CHANGED

}  // namespace lang
