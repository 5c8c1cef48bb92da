/*
 * Holds a JSON value as a type tag with a payload: Null, Bool and Number lie in the payload
 * itself, while strings, arrays and objects are owned through a pointer. Reads check the tag
 * first, then follow the payload; lookups by index or key go through element() and member().
 * Assignments build a temporary and swap contents with it, so the old content dies last. Copying,
 * visiting, merging and comparing recurse through the tree. m_kind tells how a number is stored
 * and m_inArena how the content is freed, so both must travel with the payload when it moves.
 */
#include "util/JSON.h"

#include <cmath>
#include <utility>

#include "JSONArena.h"
#include "io/InputStream.h"
#include "lang/Assert.h"

namespace util {

namespace {

// Truncation toward zero; what has no 64-bit integer counterpart becomes the
// smallest 64-bit integer (the value x86 itself gives for such conversions).
long long truncateToInt64(double value) {
  // The lower bound is included because -2^63 fits, the upper one excluded because 2^63 does not.
  // NaN fails both comparisons and so takes the fallback. 2.9 gives 2 and -2.9 gives -2.
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) return static_cast<long long>(value);
  return static_cast<long long>(0x8000000000000000ULL);
}

// Content cut from a parse's arena goes back to it, other content to the heap.
template <class T>
void freeContent(T* content, bool inArena) noexcept {
  // The flag must match where the content came from: delete on an arena block would hand the heap
  // an address it did not give out.
  if (inArena) {
    JSONArena::destroy(content);
  } else {
    delete content;
  }
}

}  // namespace

JSON::JSONException::~JSONException() = default;
JSON::ParseError::ParseError(lang::Format const& message) : JSONException(message), m_line(0) {}
JSON::ParseError::ParseError(lang::Format const& message, int line, std::string const& reason,
                             std::string const& input)
    : JSONException(message), m_line(line), m_reason(reason), m_input(input) {}
JSON::ParseError::~ParseError() = default;
JSON::IndexOutOfBounds::~IndexOutOfBounds() = default;
JSON::KeyNotFound::~KeyNotFound() = default;
JSON::BadType::~BadType() = default;

JSON::JSON() : m_type(Null), m_kind(SignedInteger) { m_payload.integer = 0; }
// A Bool is kept as 0 or 1 in the integer member, where getBool() and visit() read it.
JSON::JSON(bool value) : m_type(Bool), m_kind(SignedInteger) { m_payload.integer = value ? 1 : 0; }
JSON::JSON(double value) : m_type(Number), m_kind(Real) { m_payload.real = value; }
// The pointer must not be null, as std::string reads it up to its NUL. If the allocation throws,
// no destructor runs for this value, so the tag set beforehand does no harm.
JSON::JSON(char const* value) : m_type(String), m_kind(SignedInteger) { m_payload.string = new std::string(value); }
JSON::JSON(std::string const& value) : m_type(String), m_kind(SignedInteger) {
  m_payload.string = new std::string(value);
}
JSON::JSON(std::vector<JSON> const& elements) : m_type(Array), m_kind(SignedInteger) {
  m_payload.array = new std::vector<JSON>(elements);
}
JSON::JSON(std::map<std::string, JSON> const& members) : m_type(Object), m_kind(SignedInteger) {
  m_payload.object = new std::map<std::string, JSON>(members);
}

// A deep copy. Its content comes from the heap even when the source's lies in an arena, so a copy
// does not keep the parsed document's chunks alive.
JSON::JSON(JSON const& other) : lang::Object(), m_type(other.m_type), m_kind(other.m_kind) {
  switch (other.m_type) {
    case String: m_payload.string = new std::string(*other.m_payload.string); break;
    case Array: m_payload.array = new std::vector<JSON>(*other.m_payload.array); break;
    case Object: m_payload.object = new std::map<std::string, JSON>(*other.m_payload.object); break;
    // Null, Bool and Number have nothing outside the payload.
    default: m_payload = other.m_payload; break;
  }
}

// Takes over the pointer together with its arena flag and leaves the source Null, so that the
// content has one owner. Being noexcept lets a growing std::vector<JSON> move its elements instead
// of deep-copying them.
JSON::JSON(JSON&& other) noexcept
    : lang::Object(), m_type(other.m_type), m_kind(other.m_kind), m_inArena(other.m_inArena),
      m_payload(other.m_payload) {
  other.m_type = Null;
  other.m_inArena = false;
  other.m_payload.integer = 0;
}

JSON::~JSON() { destroyContent(); }

// Leaves the tag and the pointer as they were, so it must be the last use of the value: a second
// call would free the content twice. Code that replaces content goes through swapContent()
// instead.
void JSON::destroyContent() noexcept {
  switch (m_type) {
    case String:
      freeContent(m_payload.string, m_inArena);
      break;
    case Array: {
      // Elements go from the last to the first. A parsed document lies in memory
      // in document order, and the allocator keeps the first few blocks freed of
      // each size in a per-thread cache: freed from its end, the document keeps
      // its blocks nearest the top of the heap there, so the rest of its memory
      // stays with the process for the next document instead of going back to
      // the system and being faulted in again.
      std::vector<JSON>* elements = m_payload.array;
      while (!elements->empty()) elements->pop_back();
      freeContent(elements, m_inArena);
      break;
    }
    case Object:
      // The map's destructor runs the destructor of each member, which frees nested content in
      // turn.
      freeContent(m_payload.object, m_inArena);
      break;
    default: break;
  }
}

// Tag, kind, arena flag and payload describe one another; swapping some without the rest would
// read or free the content as the wrong type.
void JSON::swapContent(JSON& other) noexcept {
  std::swap(m_type, other.m_type);
  std::swap(m_kind, other.m_kind);
  std::swap(m_inArena, other.m_inArena);
  std::swap(m_payload, other.m_payload);
}

// Both assignments go through a temporary: the source may live inside this value
// (`doc = doc["data"]`), and must not be destroyed before it has been read.
JSON& JSON::operator=(JSON const& other) {
  if (this != &other) {
    // If the copy throws, this value is still unchanged. After the swap the old content dies with
    // the temporary.
    JSON copy(other);
    swapContent(copy);
  }
  return *this;
}

JSON& JSON::operator=(JSON&& other) noexcept {
  if (this != &other) {
    JSON taken(std::move(other));
    swapContent(taken);
  }
  return *this;
}

// These build the complete new value before the old one goes, so the argument may refer into this
// value, as in `doc = doc.getString()`.
JSON& JSON::operator=(bool value) { return *this = JSON(value); }
JSON& JSON::operator=(double value) { return *this = JSON(value); }
JSON& JSON::operator=(char const* value) { return *this = JSON(value); }
JSON& JSON::operator=(std::string const& value) { return *this = JSON(value); }
JSON& JSON::operator=(std::vector<JSON> const& elements) { return *this = JSON(elements); }
JSON& JSON::operator=(std::map<std::string, JSON> const& members) { return *this = JSON(members); }

// Must come before any typed use of the payload, whose members share their storage: a pointer read
// from a Number would be garbage.
void JSON::checkType(Type expected) const {
  if (m_type != expected) {
    throw BadType(lang::Format("Expected type: {0}, got: {1}", util::toString(expected), util::toString(m_type)));
  }
}

// An UnsignedInteger keeps its 64 bits in the signed member, so 18446744073709551615 comes out as
// -1 here and getUInt64() casts it back.
long long JSON::integerPart() const {
  return m_kind == Real ? truncateToInt64(m_payload.real) : m_payload.integer;
}

double JSON::doublePart() const {
  switch (m_kind) {
    case SignedInteger: return static_cast<double>(m_payload.integer);
    // Without the cast to unsigned first, values from 2^63 up would turn negative.
    case UnsignedInteger: return static_cast<double>(static_cast<unsigned long long>(m_payload.integer));
    default: return m_payload.real;
  }
}

bool JSON::getBool() const {
  checkType(Bool);
  return m_payload.integer != 0;
}
int JSON::getInt() const {
  checkType(Number);
  // Keeps the low 32 bits: 4294967297 gives 1 and 4294967295 gives -1. A Real outside the 64-bit
  // range has become -2^63 by then and gives 0.
  return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(integerPart())));
}
long long JSON::getInt64() const {
  checkType(Number);
  return integerPart();
}
unsigned long long JSON::getUInt64() const {
  checkType(Number);
  return static_cast<unsigned long long>(integerPart());
}
float JSON::getFloat() const {
  checkType(Number);
  return static_cast<float>(doublePart());
}
double JSON::getDouble() const {
  checkType(Number);
  return doublePart();
}
// This and the getters below return the content itself, not a copy; the reference ends when this
// value is assigned to or destroyed.
std::string const& JSON::getString() const {
  checkType(String);
  return *m_payload.string;
}
std::string& JSON::getString() {
  checkType(String);
  return *m_payload.string;
}
std::vector<JSON> const& JSON::getArray() const {
  checkType(Array);
  return *m_payload.array;
}
std::vector<JSON>& JSON::getArray() {
  checkType(Array);
  return *m_payload.array;
}
std::map<std::string, JSON> const& JSON::getObject() const {
  checkType(Object);
  return *m_payload.object;
}
std::map<std::string, JSON>& JSON::getObject() {
  checkType(Object);
  return *m_payload.object;
}

// The strict lookup behind get(), the const operator[] and the typed getters by index: a value
// that is no Array throws BadType, an index at or past the size IndexOutOfBounds. It does not grow
// the array.
JSON const& JSON::element(unsigned long index) const {
  checkType(Array);
  std::vector<JSON> const& elements = *m_payload.array;
  if (index >= elements.size()) {
    throw IndexOutOfBounds(lang::Format("Index {0} out of bounds, size: {1}", static_cast<double>(index),
                                        static_cast<double>(elements.size())));
  }
  return elements[index];
}

JSON const& JSON::member(std::string const& key) const {
  checkType(Object);
  // find() rather than the map's operator[], which would insert a missing key.
  auto found = m_payload.object->find(key);
  if (found == m_payload.object->end()) throw KeyNotFound(lang::Format("Key \"{0}\" not found", key));
  return found->second;
}

JSON& JSON::element(unsigned long index) {
  // The cast only takes back the const added on this line; the value itself was reached as
  // non-const.
  return const_cast<JSON&>(static_cast<JSON const*>(this)->element(index));
}

JSON& JSON::member(std::string const& key) {
  return const_cast<JSON&>(static_cast<JSON const*>(this)->member(key));
}

// The growing access: a Null first becomes an empty array, and an index past the end fills the gap
// with Nulls, so [2] on a Null leaves three elements. Growth may move the elements, which ends
// earlier references to them.
JSON& JSON::operator[](unsigned long index) {
  if (m_type == Null) *this = std::vector<JSON>();
  checkType(Array);
  std::vector<JSON>& elements = *m_payload.array;
  // resize(max) throws length_error instead of wrapping around to 0.
  if (index >= elements.size()) elements.resize(index < elements.max_size() ? index + 1 : index);
  return elements[index];
}

// A Null becomes an empty object, and a missing key is added holding Null. Unlike array growth, an
// insertion into the map leaves references to other members valid.
JSON& JSON::operator[](std::string const& key) {
  if (m_type == Null) *this = std::map<std::string, JSON>();
  checkType(Object);
  return (*m_payload.object)[key];
}

// On a const value nothing can be added, so operator[] throws where the non-const one would
// insert.
JSON const& JSON::operator[](unsigned long index) const { return element(index); }
JSON const& JSON::operator[](std::string const& key) const { return member(key); }
JSON const& JSON::get(unsigned long index) const { return element(index); }
JSON const& JSON::get(std::string const& key) const { return member(key); }

// The typed getters with an index or key combine two checks: BadType can mean that this value is
// not the right container, or that the value found in it has another type.
bool JSON::getBool(unsigned long index) const { return element(index).getBool(); }
bool JSON::getBool(std::string const& key) const { return member(key).getBool(); }
int JSON::getInt(unsigned long index) const { return element(index).getInt(); }
int JSON::getInt(std::string const& key) const { return member(key).getInt(); }
long long JSON::getInt64(unsigned long index) const { return element(index).getInt64(); }
long long JSON::getInt64(std::string const& key) const { return member(key).getInt64(); }
unsigned long long JSON::getUInt64(unsigned long index) const { return element(index).getUInt64(); }
unsigned long long JSON::getUInt64(std::string const& key) const { return member(key).getUInt64(); }
float JSON::getFloat(unsigned long index) const { return element(index).getFloat(); }
float JSON::getFloat(std::string const& key) const { return member(key).getFloat(); }
double JSON::getDouble(unsigned long index) const { return element(index).getDouble(); }
double JSON::getDouble(std::string const& key) const { return member(key).getDouble(); }
std::string const& JSON::getString(unsigned long index) const { return element(index).getString(); }
std::string const& JSON::getString(std::string const& key) const { return member(key).getString(); }
// The non-const forms also use the strict lookup, so asking for a missing string throws instead of
// creating one.
std::string& JSON::getString(unsigned long index) { return element(index).getString(); }
std::string& JSON::getString(std::string const& key) { return member(key).getString(); }
std::vector<JSON> const& JSON::getArray(unsigned long index) const { return element(index).getArray(); }
std::vector<JSON> const& JSON::getArray(std::string const& key) const { return member(key).getArray(); }
std::vector<JSON>& JSON::getArray(unsigned long index) { return element(index).getArray(); }
std::vector<JSON>& JSON::getArray(std::string const& key) { return member(key).getArray(); }
std::map<std::string, JSON> const& JSON::getObject(unsigned long index) const {
  return element(index).getObject();
}
std::map<std::string, JSON> const& JSON::getObject(std::string const& key) const {
  return member(key).getObject();
}
std::map<std::string, JSON>& JSON::getObject(unsigned long index) { return element(index).getObject(); }
std::map<std::string, JSON>& JSON::getObject(std::string const& key) { return member(key).getObject(); }

// A value of another type answers false here instead of throwing. A member that holds Null counts
// as present.
bool JSON::has(unsigned long index) const { return m_type == Array && index < m_payload.array->size(); }
bool JSON::has(std::string const& key) const { return m_type == Object && m_payload.object->count(key) != 0; }

// Generates an index and a key form for one type. The tag is checked before the payload is read,
// and the key form searches the map once, where has() followed by a lookup would search twice.
#define UTIL_JSON_HAS(name, type)                                         \
  bool JSON::name(unsigned long index) const {                            \
    return has(index) && (*m_payload.array)[index].m_type == type;        \
  }                                                                       \
  bool JSON::name(std::string const& key) const {                         \
    if (m_type != Object) return false;                                   \
    auto found = m_payload.object->find(key);                             \
    return found != m_payload.object->end() && found->second.m_type == type; \
  }
// True for a Null that is present, false for a missing one, which tells {"a":null} from {}.
UTIL_JSON_HAS(hasNull, Null)
UTIL_JSON_HAS(hasBool, Bool)
UTIL_JSON_HAS(hasNumber, Number)
UTIL_JSON_HAS(hasString, String)
UTIL_JSON_HAS(hasArray, Array)
UTIL_JSON_HAS(hasObject, Object)
#undef UTIL_JSON_HAS

void JSON::remove(unsigned long index) {
  checkType(Array);
  std::vector<JSON>& elements = *m_payload.array;
  // Later elements move down by one, so a loop that removes while counting up must not advance
  // after a removal. An index past the end is ignored, as is a missing key in the overload below.
  if (index < elements.size()) elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
}

void JSON::remove(std::string const& key) {
  checkType(Object);
  m_payload.object->erase(key);
}

void JSON::visit(Visitor& visitor) const { visit(std::string(), visitor); }

// Walks the tree depth first. Containers are bracketed by start and end calls, and the end calls
// carry no key, so a visitor that needs it must remember it.
void JSON::visit(std::string const& key, Visitor& visitor) const {
  static std::string const s_noKey;
  switch (m_type) {
    case Null: visitor.visit(key); break;
    case Bool: visitor.visit(key, m_payload.integer != 0); break;
    // Numbers are passed in both forms, 2.7 as 2.7 and 2, so the visitor can pick the one it
    // needs.
    case Number: visitor.visit(key, doublePart(), integerPart()); break;
    case String: visitor.visit(key, *m_payload.string); break;
    case Array:
      visitor.startArray(key);
      // Elements have no key and are reported with an empty one, like the root.
      for (JSON const& element : *m_payload.array) element.visit(s_noKey, visitor);
      visitor.endArray();
      break;
    case Object:
      visitor.startObject(key);
      // Members come in the map's key order, not in the order of the parsed text.
      for (auto const& member : *m_payload.object) member.second.visit(member.first, visitor);
      visitor.endObject();
      break;
    default: LANG_ASSERT_TEXT(false, "JSON::visit: unknown type"); break;
  }
}

// Compares addresses, not contents: tells whether the node is this value or lies anywhere below
// it. The search may visit the whole tree.
bool JSON::holds(JSON const* node) const {
  if (node == this) return true;
  if (m_type == Array) {
    for (JSON const& element : *m_payload.array)
      if (element.holds(node)) return true;
  } else if (m_type == Object) {
    for (auto const& member : *m_payload.object)
      if (member.second.holds(node)) return true;
  }
  return false;
}

// Changes this value by the rules in merge(), after making sure that source and target share no
// nodes.
void JSON::patch(JSON const& p) {
  // Merging rewrites this value's content, which would free a source inside it
  // (or change one it lies in) while it is read.
  if (holds(&p) || p.holds(this)) {
    JSON const copy(p);
    merge(copy);
    return;
  }
  merge(p);
}

// Needs p to lie outside this value and this value outside p, as patch() ensures; the recursive
// calls then work on separate trees too. A Null p changes nothing here; the Array and Object cases
// treat Null entries as removals before recursing.
void JSON::merge(JSON const& p) {
  switch (p.m_type) {
    case Null: break;
    case Bool: *this = p.m_payload.integer != 0; break;
    // Copies kind and payload as they are: going through double would round integers beyond 2^53.
    case Number: {
      JSON number;
      number.m_type = Number;
      number.m_kind = p.m_kind;
      number.m_payload = p.m_payload;
      swapContent(number);
      break;
    }
    case String: *this = *p.m_payload.string; break;
    case Array: {
      // Must come before the reference below is taken, since the assignment replaces the vector.
      if (m_type != Array) *this = std::vector<JSON>();
      std::vector<JSON>& elements = *m_payload.array;
      size_t position = 0;
      for (JSON const& element : *p.m_payload.array) {
        if (element.m_type == Null) {
          // The position stays, as the next element has moved into it. Patching [1,2,3] with
          // [null,5] first leaves [2,3], then merges 5 into position 0 and gives [5,3].
          if (position < elements.size()) elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(position));
        } else if (position < elements.size()) {
          elements[position++].merge(element);
        } else {
          // Appended as a full copy, so Nulls nested inside the element are kept.
          elements.push_back(element);
          ++position;
        }
      }
      break;
    }
    case Object: {
      if (m_type != Object) *this = std::map<std::string, JSON>();
      std::map<std::string, JSON>& members = *m_payload.object;
      for (auto const& member : *p.m_payload.object) {
        if (member.second.m_type == Null) {
          members.erase(member.first);
        } else {
          // A missing key starts as Null and is merged into like any other member, so nested Nulls
          // are dropped: {"a":{"b":null}} patched into {} gives {"a":{}}.
          members[member.first].merge(member.second);
        }
      }
      break;
    }
    default: LANG_ASSERT_TEXT(false, "JSON::patch: unknown type"); break;
  }
}

bool operator==(JSON const& a, JSON const& b) {
  if (a.getType() != b.getType()) return false;
  switch (a.getType()) {
    case JSON::Null: return true;
    case JSON::Bool: return a.getBool() == b.getBool();
    // Both forms must agree. As doubles, 2^53 and 2^53+1 are equal but their integers differ; 1
    // and 1.5 share the integer 1 but differ as doubles. A signed 1 equals a real 1.0, and NaN
    // equals nothing.
    case JSON::Number: return a.getInt64() == b.getInt64() && a.getDouble() == b.getDouble();
    case JSON::String: return a.getString() == b.getString();
    case JSON::Array: {
      std::vector<JSON> const& x = a.getArray();
      std::vector<JSON> const& y = b.getArray();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case JSON::Object: {
      std::map<std::string, JSON> const& x = a.getObject();
      std::map<std::string, JSON> const& y = b.getObject();
      if (x.size() != y.size()) return false;
      // Both maps are sorted by key, so equal objects agree pair by pair. The size check above
      // keeps j from running past its end.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !(i->second == j->second)) return false;
      }
      return true;
    }
    default: LANG_ASSERT_TEXT(false, "operator==(JSON, JSON): unknown type"); return false;
  }
}

std::string toString(JSON::Type type) {
  switch (type) {
    case JSON::Null: return "Null";
    case JSON::Bool: return "Bool";
    case JSON::Number: return "Number";
    case JSON::String: return "String";
    case JSON::Array: return "Array";
    case JSON::Object: return "Object";
  }
  // Reached for a value outside the enumerators.
  return std::string();
}

JSON toJSON(std::map<std::string, std::string> const& map) {
  JSON result;
  // The first assignment turns the Null into an object, so an empty map gives Null.
  for (auto const& entry : map) result[entry.first] = entry.second;
  return result;
}

JSON toJSON(io::InputStream& stream) {
  JSON result;
  // Reads the stream into one string before parsing; a ParseError passes through to the caller.
  result.parse(io::toString(stream));
  return result;
}

}  // namespace util
