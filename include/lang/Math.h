#pragma once

namespace lang {

class Math {
 public:
  // Nearest integer, halves upwards (2.5 gives 3, -2.5 gives -2). Values beyond
  // the range of int give INT_MIN or INT_MAX, NaN gives 0.
  static int round(float x);
};

}  // namespace lang
