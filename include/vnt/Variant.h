#pragma once

#include <cstdint>
#include <string>

namespace vnt {

// A tagged value: text, boolean, 64-bit integer or double. There is no
// conversion between kinds: reading one kind as another throws vnt::Exception
// "Invalid type for Variant".
class Variant {
 public:
  enum VariantType { VARIANT_NONE = 0, VARIANT_STRING = 1, VARIANT_BOOL = 2, VARIANT_INTEGER = 3, VARIANT_DOUBLE = 4 };

  Variant() : m_type(VARIANT_NONE) { m_value.intValue = 0; }
  Variant(char const* value) : m_type(VARIANT_STRING), m_string(value) { m_value.intValue = 0; }  // NOLINT
  Variant(std::string const& value) : m_type(VARIANT_STRING), m_string(value) { m_value.intValue = 0; }  // NOLINT
  Variant(bool value) : m_type(VARIANT_BOOL) { m_value.boolValue = value; }  // NOLINT
  Variant(int value) : m_type(VARIANT_INTEGER) { m_value.intValue = value; }  // NOLINT
  Variant(long long value) : m_type(VARIANT_INTEGER) { m_value.intValue = value; }  // NOLINT
  Variant(double value) : m_type(VARIANT_DOUBLE) { m_value.doubleValue = value; }  // NOLINT

  VariantType getVariantType() const { return m_type; }

  std::string const& stringValue() const;
  bool boolValue() const;
  long long intValue() const;
  double doubleValue() const;

  // Throws when the kind is not `expected`.
  void validateType(VariantType expected) const;

 private:
  VariantType m_type;
  std::string m_string;
  union {
    bool boolValue;
    long long intValue;
    double doubleValue;
  } m_value;
};

}  // namespace vnt
