#pragma once

#include <string>
#include <type_traits>

namespace lang {

// One message argument: nothing, a number or a text. Integers and booleans travel
// as numbers.
class Formattable {
 public:
  enum Type { VALUE_NONE = 0, VALUE_DOUBLE = 1, VALUE_STRING = 2 };

  Formattable() : m_double(0), m_type(VALUE_NONE) {}
  Formattable(double value) : m_double(value), m_type(VALUE_DOUBLE) {}  // NOLINT
  // Integers and booleans become numbers too; this only spares callers the
  // ambiguity of a literal 0 between the number and the text constructors.
  template <typename T, typename = typename std::enable_if<std::is_arithmetic<T>::value>::type>
  Formattable(T value) : Formattable(static_cast<double>(value)) {}  // NOLINT
  Formattable(std::string const& value) : m_double(0), m_string(value), m_type(VALUE_STRING) {}  // NOLINT
  Formattable(char const* value) : m_double(0), m_string(value), m_type(VALUE_STRING) {}  // NOLINT

  int type() const { return m_type; }
  double doubleValue() const;
  std::string stringValue() const;

  // Renders this argument for the placeholder whose number sub-pattern starts at
  // `start` of `pattern`; returns the full length of the text even when it did not fit.
  int format(char* buffer, int size, std::string const& pattern, int start) const;

 private:
  double m_double;
  std::string m_string;
  int m_type;
};

// A message pattern with placeholders "{0}" to "{9}" and up to ten arguments.
// A malformed pattern makes format() throw lang::FormatException.
class Format {
 public:
  Format() : m_argc(0) {}
  explicit Format(std::string const& pattern) : m_pattern(pattern), m_argc(0) {}
  Format(std::string const& pattern, Formattable const& a0);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
         Formattable const& a3);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
         Formattable const& a3, Formattable const& a4);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
         Formattable const& a3, Formattable const& a4, Formattable const& a5);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
         Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
         Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6,
         Formattable const& a7);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
         Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6,
         Formattable const& a7, Formattable const& a8);
  Format(std::string const& pattern, Formattable const& a0, Formattable const& a1, Formattable const& a2,
         Formattable const& a3, Formattable const& a4, Formattable const& a5, Formattable const& a6,
         Formattable const& a7, Formattable const& a8, Formattable const& a9);
  Format(std::string const& pattern, int argc, Formattable const* args);

  void setPattern(std::string const& pattern) { m_pattern = pattern; }
  std::string const& pattern() const { return m_pattern; }
  int arguments() const { return m_argc; }
  Formattable const& getArgument(int i) const;

  // Renders into `buffer`; a result no greater than `size` means the whole text
  // and its terminating zero fitted.
  int format(char* buffer, int size) const;
  std::string format() const;

 private:
  std::string m_pattern;
  int m_argc;
  Formattable m_args[10];
};

}  // namespace lang
