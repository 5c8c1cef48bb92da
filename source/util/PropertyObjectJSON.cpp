/*
 * Converts the properties of a lang::PropertyObject to JSON members and back through a shared
 * table that maps a type's string to a pair of functions, one for each direction.
 * createJSONPropertyConverters fills that table and has to run before toJSON or fromJSON, which
 * skip without an error any property whose type they don't find in it. Registered properties
 * become members under their own names. Dynamic ones go into one nested object that also records
 * their type, since reading has to register them anew.
 */
#include "util/PropertyObjectJSON.h"

#include <vector>

namespace util {

namespace {

// JSON form of each value type. Integers are read from the integer part only and
// keep their low bits: out-of-range numbers wrap, nothing fails on range.
template <class T>
struct ValueForm;

template <>
struct ValueForm<bool> {
  static JSON write(bool value) { return JSON(value); }
  static bool read(JSON const& json) { return json.getBool(); }
};

// Narrow integers: through getInt, then the low bits of the type.
template <class T, class Bits>
struct NarrowForm {
  static JSON write(T value) { return JSON(value); }
  // The cast to Bits reduces the number modulo the type's width before T gives it a sign: for
  // signed char, 200 becomes the byte 200 and then -56, and for unsigned char, 300 becomes 44.
  static T read(JSON const& json) { return static_cast<T>(static_cast<Bits>(json.getInt())); }
};
// A char is written as a signed byte whatever the platform's char signedness.
template <>
struct ValueForm<char> {
  static JSON write(char value) { return JSON(static_cast<signed char>(value)); }
  // Accepts both spellings of a byte: 0xE9 is written as -23, and -23 and 233 both read back as
  // 0xE9.
  static char read(JSON const& json) { return static_cast<char>(static_cast<unsigned char>(json.getInt())); }
};
template <>
struct ValueForm<signed char> : NarrowForm<signed char, unsigned char> {};
template <>
struct ValueForm<unsigned char> : NarrowForm<unsigned char, unsigned char> {};
template <>
struct ValueForm<short> : NarrowForm<short, unsigned short> {};
template <>
struct ValueForm<unsigned short> : NarrowForm<unsigned short, unsigned short> {};
template <>
struct ValueForm<int> : NarrowForm<int, int> {};
template <>
struct ValueForm<unsigned int> : NarrowForm<unsigned int, unsigned int> {};

template <class T>
struct WideForm {
  static JSON write(T value) { return JSON(value); }
  // A negative number read into an unsigned type wraps, so -1 gives the type's largest value.
  static T read(JSON const& json) { return static_cast<T>(json.getInt64()); }
};
template <>
struct ValueForm<long> : WideForm<long> {};
template <>
struct ValueForm<unsigned long> : WideForm<unsigned long> {};
template <>
struct ValueForm<long long> : WideForm<long long> {};
template <>
struct ValueForm<unsigned long long> : WideForm<unsigned long long> {};

template <>
struct ValueForm<float> {
  static JSON write(float value) { return JSON(static_cast<double>(value)); }
  static float read(JSON const& json) { return json.getFloat(); }
};
template <>
struct ValueForm<double> {
  static JSON write(double value) { return JSON(value); }
  static double read(JSON const& json) { return json.getDouble(); }
};
template <>
struct ValueForm<long double> {
  // Narrowed to double, so precision beyond a double's is lost where long double is wider.
  static JSON write(long double value) { return JSON(static_cast<double>(value)); }
  static long double read(JSON const& json) { return static_cast<long double>(json.getDouble()); }
};

template <>
struct ValueForm<std::string> {
  static JSON write(std::string const& value) { return JSON(value); }
  static std::string read(JSON const& json) { return json.getString(); }
};

template <>
struct ValueForm<std::vector<std::string>> {
  static JSON write(std::vector<std::string> const& value) {
    std::vector<JSON> elements;
    elements.reserve(value.size());
    for (std::string const& s : value) elements.emplace_back(s);
    return JSON(elements);
  }
  // The whole list is read before anything is stored.
  static std::vector<std::string> read(JSON const& json) {
    std::vector<std::string> list;
    for (JSON const& element : json.getArray()) list.push_back(element.getString());
    return list;
  }
};

template <class T>
void setJSONValue(JSON& target, lang::PropertyObject const& object, std::string const& name) {
  target = ValueForm<T>::write(object.getValue<T>(name));
}

template <class T>
void getJSONValue(JSON const& source, lang::PropertyObject& object, std::string const& name, char const* typeName) {
  // Converted before the object is touched, so a read that throws leaves the property as it was.
  T const value = ValueForm<T>::read(source);
  // Null means the property exists and only its value changes; otherwise it is registered. The
  // text itself isn't used, as T already fixes the type.
  if (typeName == nullptr)
    object.getProperty<T>(name).set(value);
  else
    object.registerProperty<T>(name, value);
}

char const* const kDynamicProperties = "DynamicProperties";

}  // namespace

JSONPropertyConverters& getJSONPropertyConverters() {
  // Built on the first call and shared by all callers. Only its construction is guarded against
  // concurrent threads, not the filling.
  static JSONPropertyConverters converters;
  return converters;
}

void createJSONPropertyConverters() {
  JSONPropertyConverters& converters = getJSONPropertyConverters();
#define VNT_JSON_PROPERTY_CONVERTER(T) \
  converters[lang::toTypeString<T>()] = std::make_pair(&setJSONValue<T>, &getJSONValue<T>);
  LANG_PROPERTY_VALUE_TYPES(VNT_JSON_PROPERTY_CONVERTER)
#undef VNT_JSON_PROPERTY_CONVERTER
}

void toJSON(lang::PropertyObject const& object, JSON& out) {
  JSONPropertyConverters const converters = getJSONPropertyConverters();
  for (auto const& entry : object.getPropertyRecords()) {
    auto converter = converters.find(entry.second.type);
    if (converter == converters.end()) continue;
    // The member is created only here, after the look-up, so a skipped property leaves no null
    // behind.
    converter->second.first(out[entry.first], object, entry.first);
  }
  for (auto const& entry : object.getDynamicPropertyRecords()) {
    auto converter = converters.find(entry.second.type);
    if (converter == converters.end()) continue;
    JSON value;
    // Converted before the slot is made, so a conversion that throws leaves no half-filled entry.
    converter->second.first(value, object, entry.first);
    JSON& slot = out[kDynamicProperties][entry.first];
    slot["data"] = value;
    slot["type"] = std::string(entry.second.type);
  }
}

void fromJSON(lang::PropertyObject& object, JSON const& in) {
  JSONPropertyConverters const converters = getJSONPropertyConverters();
  for (auto const& member : in.getObject()) {
    lang::PropertyObject::RecordMap const& records = object.getPropertyRecords();
    auto record = records.find(member.first);
    // Names the object doesn't have are passed over, normally including the dynamic section, which
    // is handled below.
    if (record == records.end()) continue;
    // The type comes from the object's own record, so the JSON can't change the type of an
    // existing property.
    auto converter = converters.find(record->second.type);
    if (converter == converters.end()) continue;
    converter->second.second(member.second, object, member.first, nullptr);
  }
  // Absence is normal: toJSON creates this section only once it has a dynamic property to store.
  if (!in.has(kDynamicProperties)) return;
  for (auto const& entry : in[kDynamicProperties].getObject()) {
    std::string const& type = entry.second["type"].getString();
    auto converter = converters.find(type);
    if (converter == converters.end()) continue;
    // The non-null type text selects registration in getJSONValue. Entries handled earlier stay in
    // place if this one throws.
    converter->second.second(entry.second["data"], object, entry.first, type.c_str());
  }
}

}  // namespace util
