#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "lang/Exception.h"
#include "lang/Object.h"

struct json_value;

namespace io {
class InputStream;
}

namespace util {

// A JSON document with value semantics: copying copies the whole tree. Numbers
// carry two parts set together by whoever makes them, a double and a 64-bit
// integer, read by different getters and never reconciled. Object members are
// kept in byte order of their keys.
class JSON : public lang::Object {
 public:
  enum Type : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  class JSONException : public lang::Exception {
   public:
    explicit JSONException(lang::Format const& message) : lang::Exception(message) {}
    JSONException(JSONException const&) = default;
    ~JSONException() override;
  };

  // Malformed text. Errors of the tokenizer carry the line, the reason and an
  // excerpt of the text at the error; errors of the conversion carry only the message.
  class ParseError : public JSONException {
   public:
    explicit ParseError(lang::Format const& message);
    ParseError(lang::Format const& message, int line, std::string const& reason, std::string const& input);
    ~ParseError() override;

    int getLine() const { return m_line; }
    std::string const& getReason() const { return m_reason; }
    std::string const& getInput() const { return m_input; }

   private:
    int m_line;
    std::string m_reason;
    std::string m_input;
  };

  class IndexOutOfBounds : public JSONException {
   public:
    explicit IndexOutOfBounds(lang::Format const& message) : JSONException(message) {}
    ~IndexOutOfBounds() override;
  };

  class KeyNotFound : public JSONException {
   public:
    explicit KeyNotFound(lang::Format const& message) : JSONException(message) {}
    ~KeyNotFound() override;
  };

  class BadType : public JSONException {
   public:
    explicit BadType(lang::Format const& message) : JSONException(message) {}
    ~BadType() override;
  };

  // Depth-first walk, object members in key order; the root and array elements
  // come with the empty key.
  class Visitor {
   public:
    virtual void visit(std::string const& key) = 0;
    virtual void visit(std::string const& key, bool value) = 0;
    virtual void visit(std::string const& key, double value, long long integer) = 0;
    virtual void visit(std::string const& key, std::string const& value) = 0;
    virtual void startObject(std::string const& key) = 0;
    virtual void endObject() = 0;
    virtual void startArray(std::string const& key) = 0;
    virtual void endArray() = 0;

   protected:
    ~Visitor() = default;
  };

  JSON();
  JSON(bool value);                // NOLINT(google-explicit-constructor)
  // Integer part: the value truncated toward zero; outside the 64-bit range, an
  // infinity or a NaN give the smallest 64-bit integer.
  JSON(double value);              // NOLINT
  JSON(char const* value);         // NOLINT
  JSON(std::string const& value);  // NOLINT
  JSON(std::vector<JSON> const& elements);            // NOLINT
  JSON(std::map<std::string, JSON> const& members);   // NOLINT
  // Any integral type but bool: the integer part is the value widened to 64 bits
  // (unsigned types zero-extended, unsigned long long keeps its bit pattern), the
  // double part the nearest double. So JSON('a') is the Number 97.
  template <class T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                             int>::type = 0>
  JSON(T value)  // NOLINT
      : m_type(Number), m_kind(std::is_signed<T>::value ? SignedInteger : UnsignedInteger) {
    m_payload.integer = std::is_signed<T>::value ? static_cast<long long>(value)
                                                 : static_cast<long long>(static_cast<unsigned long long>(value));
  }

  JSON(JSON const& other);
  JSON(JSON&& other) noexcept;
  ~JSON() override;

  JSON& operator=(JSON const& other);
  JSON& operator=(JSON&& other) noexcept;
  JSON& operator=(bool value);
  JSON& operator=(double value);
  JSON& operator=(char const* value);
  JSON& operator=(std::string const& value);
  JSON& operator=(std::vector<JSON> const& elements);
  JSON& operator=(std::map<std::string, JSON> const& members);
  template <class T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                             int>::type = 0>
  JSON& operator=(T value) {
    return *this = JSON(value);
  }
  // Makes this value a copy of a tokenizer tree; throws ParseError for an object
  // member without a key.
  JSON& operator=(json_value* node);

  Type getType() const { return m_type; }
  bool isNull() const { return m_type == Null; }
  bool isBool() const { return m_type == Bool; }
  bool isNumber() const { return m_type == Number; }
  bool isString() const { return m_type == String; }
  bool isArray() const { return m_type == Array; }
  bool isObject() const { return m_type == Object; }

  // Typed getters; each throws BadType on a value of another type.
  bool getBool() const;
  int getInt() const;  // the low 32 bits of the integer part
  long long getInt64() const;
  unsigned long long getUInt64() const;
  float getFloat() const;
  double getDouble() const;
  std::string const& getString() const;
  std::string& getString();
  std::vector<JSON> const& getArray() const;
  std::vector<JSON>& getArray();
  std::map<std::string, JSON> const& getObject() const;
  std::map<std::string, JSON>& getObject();

  // The mutable forms turn a Null into an empty Array or Object and create the
  // element (padding with Nulls) or member; the const forms and get() throw
  // IndexOutOfBounds or KeyNotFound instead. Both throw BadType on other types.
  JSON& operator[](unsigned long index);
  JSON const& operator[](unsigned long index) const;
  JSON& operator[](std::string const& key);
  JSON const& operator[](std::string const& key) const;
  JSON const& get(unsigned long index) const;
  JSON const& get(std::string const& key) const;

  // Getters of an element or member; none of them creates anything. BadType when
  // this is not an Array (index) or Object (key), or the element has another type.
  bool getBool(unsigned long index) const;
  bool getBool(std::string const& key) const;
  int getInt(unsigned long index) const;
  int getInt(std::string const& key) const;
  long long getInt64(unsigned long index) const;
  long long getInt64(std::string const& key) const;
  unsigned long long getUInt64(unsigned long index) const;
  unsigned long long getUInt64(std::string const& key) const;
  float getFloat(unsigned long index) const;
  float getFloat(std::string const& key) const;
  double getDouble(unsigned long index) const;
  double getDouble(std::string const& key) const;
  std::string const& getString(unsigned long index) const;
  std::string const& getString(std::string const& key) const;
  std::string& getString(unsigned long index);
  std::string& getString(std::string const& key);
  std::vector<JSON> const& getArray(unsigned long index) const;
  std::vector<JSON> const& getArray(std::string const& key) const;
  std::vector<JSON>& getArray(unsigned long index);
  std::vector<JSON>& getArray(std::string const& key);
  std::map<std::string, JSON> const& getObject(unsigned long index) const;
  std::map<std::string, JSON> const& getObject(std::string const& key) const;
  std::map<std::string, JSON>& getObject(unsigned long index);
  std::map<std::string, JSON>& getObject(std::string const& key);

  // Presence tests; false on values that are not an Array or Object. Never throw.
  bool has(unsigned long index) const;
  bool has(std::string const& key) const;
  bool hasNull(unsigned long index) const;
  bool hasNull(std::string const& key) const;
  bool hasBool(unsigned long index) const;
  bool hasBool(std::string const& key) const;
  bool hasNumber(unsigned long index) const;
  bool hasNumber(std::string const& key) const;
  bool hasString(unsigned long index) const;
  bool hasString(std::string const& key) const;
  bool hasArray(unsigned long index) const;
  bool hasArray(std::string const& key) const;
  bool hasObject(unsigned long index) const;
  bool hasObject(std::string const& key) const;

  // BadType unless this is an Array / Object; a missing index or key changes nothing.
  void remove(unsigned long index);
  void remove(std::string const& key);

  void visit(Visitor& visitor) const;
  void visit(std::string const& key, Visitor& visitor) const;

  // JSON text, compact (one line, no spaces) or readable (a line per element or
  // member, TAB indentation, one space after a colon). The text is pure ASCII:
  // everything outside 0x20..0x7E is written as a \u escape of its UTF-16 units.
  // Numbers are written with "%.16g" in the C locale from the double part; NaN
  // and infinities, which JSON cannot hold, are written as null.
  std::string toString(bool readable = false) const;
  // Replaces this value with the document in `text`: the empty text gives Null,
  // otherwise the root must be an Object or an Array. Throws ParseError, leaving the
  // value unchanged for malformed text (partly converted for a member without key).
  JSON& parse(std::string const& text);

  // Merges `patch` into this value: a Null changes nothing, a scalar replaces the
  // value; Objects merge member by member (a Null member removes the key); Arrays
  // merge element by element (a Null element removes the element at the current
  // position). `patch` may be this value, one of its descendants or one of its
  // ancestors: it is then merged from a copy.
  void patch(JSON const& patch);

  // Throws BadType unless this value has the `expected` type.
  void checkType(Type expected) const;

 private:
  class Builder;

  // What a Number was made from, which tells its other part: the double of an
  // integer is the integer converted (as signed or as unsigned), the integer of a
  // double is the double truncated.
  enum NumberKind : uint8_t { SignedInteger, UnsignedInteger, Real };

  // A value is one word besides its type: a number part, or the string, elements
  // or members, allocated only for those types.
  union Payload {
    long long integer;  // Bool (1 or 0), Number of an integer kind
    double real;        // Number of kind Real
    std::string* string;
    std::vector<JSON>* array;
    std::map<std::string, JSON>* object;
  };

  void swapContent(JSON& other) noexcept;
  void destroyContent() noexcept;
  // patch() once `p` is known to share no content with this value.
  void merge(JSON const& p);
  // True when `node` is this value or lies inside it.
  bool holds(JSON const* node) const;
  void assignNode(json_value const* node);
  JSON const& element(unsigned long index) const;
  JSON const& member(std::string const& key) const;
  JSON& element(unsigned long index);
  JSON& member(std::string const& key);
  long long integerPart() const;
  double doublePart() const;

  Type m_type;
  NumberKind m_kind;      // Number only
  bool m_inArena = false;  // String, Array, Object: the content was cut from a parse's arena
  Payload m_payload;
};

// Deep equality. Numbers need equal integer parts and equal double parts, so a NaN
// equals nothing.
bool operator==(JSON const& a, JSON const& b);

// "Null", "Bool", "Number", "String", "Array", "Object"; empty for other codes.
std::string toString(JSON::Type type);

// An Object with one String member per entry; an empty map gives Null.
JSON toJSON(std::map<std::string, std::string> const& map);
// The document in the rest of the stream; an empty stream gives Null.
JSON toJSON(io::InputStream& stream);

}  // namespace util
