#include "lang/Math.h"

#include <climits>
#include <cmath>

namespace lang {

int Math::round(float x) {
  float const r = std::floor(x + 0.5f);
  if (std::isnan(r)) return 0;
  // Out of range of int: clamp instead of an undefined conversion.
  if (r >= 2147483648.0f) return INT_MAX;
  if (r < -2147483648.0f) return INT_MIN;
  return static_cast<int>(r);
}

}  // namespace lang
