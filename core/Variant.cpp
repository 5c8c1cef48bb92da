/*
 * Reads a tagged value: each getter checks the stored type first and throws Exception on a
 * mismatch. Nothing is converted, so an integer cannot be read through doubleValue().
 */
#include "vnt/Variant.h"

#include "vnt/Exception.h"

namespace vnt {

void Variant::validateType(VariantType expected) const {
  if (m_type != expected) throw Exception("Invalid type for Variant");
}

std::string const& Variant::stringValue() const {
  validateType(VARIANT_STRING);
  return m_string;
}

bool Variant::boolValue() const {
  validateType(VARIANT_BOOL);
  return m_value.boolValue;
}

long long Variant::intValue() const {
  validateType(VARIANT_INTEGER);
  return m_value.intValue;
}

double Variant::doubleValue() const {
  validateType(VARIANT_DOUBLE);
  return m_value.doubleValue;
}

}  // namespace vnt
