/*
 * Turns one catalog entry of JSON into a product and back again. The constructor reads the members
 * it knows into a private state object, and toJSON writes that state under the same keys. Copying
 * runs through both, so a new field has to be added on both sides or copies lose it. A moved-from
 * product has no state left: it may only be destroyed or assigned to.
 */
#include <cmath>
#include <utility>

#include "lang/Object.h"
#include "util/JSON.h"
#include "vnt/Catalog.h"

namespace vnt {

namespace {

// Indexed by the numeric value of ProductType in typeToString, so the order must follow the
// enum's; typeFromString has to know the same spellings.
char const* const TYPE_NAMES[] = {"CURRENCY", "CONSUMABLE", "NONCONSUMABLE", "SUBSCRIPTION"};

Catalog::Product::ProductType typeFromString(std::string const& text) {
  // Exact comparison: a case variant is an unknown type, and every unknown type
  // is consumable.
  if (text == "CURRENCY") return Catalog::Product::CURRENCY;
  if (text == "NONCONSUMABLE") return Catalog::Product::NONCONSUMABLE;
  if (text == "SUBSCRIPTION") return Catalog::Product::SUBSCRIPTION;
  return Catalog::Product::CONSUMABLE;
}

// An object member kept both as its compact text and as a string map (strings as
// they are, other members as their compact text). Anything but an object is
// ignored.
void readData(util::JSON const& json, char const* key, std::string& text, std::map<std::string, std::string>& map) {
  if (!json.hasObject(key)) return;
  util::JSON const& data = json.get(key);
  // The text is what toJSON parses again later, the map serves lookups. For {"gold":5,"tag":"x"}
  // the map gets gold as 5 and tag as x, without quotes.
  text = data.toString();
  for (auto const& member : data.getObject())
    map[member.first] = member.second.isString() ? member.second.getString() : member.second.toString();
}

util::JSON writeData(std::string const& text) {
  util::JSON data;
  if (!text.empty()) data.parse(text);
  return data;
}

void readString(util::JSON const& json, char const* key, std::string& field) {
  if (json.hasString(key)) field = json.getString(key);
}

}  // namespace

std::string const PRODUCTS_JSON_KEY = "products";

class Catalog::Product::Impl : public lang::Object {
 public:
  explicit Impl(util::JSON const& json);

  // Must stay declared before m_providerId, whose fallback copies it: members are initialised in
  // declaration order.
  std::string m_id;
  std::string m_providerId;
  ProductType m_type;
  std::string m_token;
  std::string m_clientDataString;
  std::string m_providerDataString;
  // Comes from providerInfo or setProviderInfo; the entry's own "name" member goes to
  // m_referenceName instead.
  std::string m_name;
  std::string m_referenceName;
  std::string m_price;
  float m_referencePrice;
  std::string m_description;
  std::map<std::string, std::string> m_providerData;
  std::map<std::string, std::string> m_clientData;
};

Catalog::Product::Impl::Impl(util::JSON const& json)
    : m_id(json.getString("productId")),
      m_providerId(json.hasString("providerProductId") ? json.getString("providerProductId") : m_id),
      m_type(typeFromString(json.getString("productType"))),
      m_referencePrice(0.0f) {
  // Optional members from here on: one that is missing or of another type leaves its field at the
  // initial value.
  readString(json, "productToken", m_token);
  readString(json, "name", m_referenceName);
  if (json.hasNumber("referencePrice")) {
    // A number beyond the float range would be written back as an infinity,
    // which the JSON writer turns into null: such a price is ignored.
    float const price = json.getFloat("referencePrice");
    // For 1e39, above the float maximum of about 3.4e38, the field keeps its 0, which toJSON
    // leaves out.
    if (std::isfinite(price)) m_referencePrice = price;
  }
  readData(json, "providerData", m_providerDataString, m_providerData);
  readData(json, "clientData", m_clientDataString, m_clientData);
  if (json.hasObject("providerInfo")) {
    util::JSON const& info = json.get("providerInfo");
    readString(info, "name", m_name);
    readString(info, "price", m_price);
    readString(info, "description", m_description);
  }
}

Catalog::Product::Product(util::JSON const& json) : m_impl(new Impl(json)) {}

Catalog::Product::Product(Product const& other) : m_impl(new Impl(other.toJSON())) {}

// Being noexcept lets a growing std::vector move its products instead of copying each one through
// JSON.
Catalog::Product::Product(Product&& other) noexcept : m_impl(other.m_impl) { other.m_impl = nullptr; }

// The parameter is already a copy or a moved value, so a copy that throws leaves this product
// unchanged. The swap hands the old state to `other`, which deletes it on return.
Catalog::Product& Catalog::Product::operator=(Product other) {
  std::swap(m_impl, other.m_impl);
  return *this;
}

Catalog::Product::~Product() { delete m_impl; }

util::JSON Catalog::Product::toJSON() const {
  util::JSON json;
  json["productId"] = m_impl->m_id;
  json["providerProductId"] = m_impl->m_providerId;
  json["productType"] = typeToString(m_impl->m_type);
  json["productToken"] = m_impl->m_token;
  json["providerData"] = writeData(m_impl->m_providerDataString);
  json["clientData"] = writeData(m_impl->m_clientDataString);
  if (!m_impl->m_referenceName.empty()) json["name"] = m_impl->m_referenceName;
  // Zero stands for no price. Widening to double is exact, so reading the number back can give the
  // same float.
  if (m_impl->m_referencePrice != 0.0f) json["referencePrice"] = static_cast<double>(m_impl->m_referencePrice);
  // The member is created only if one of the three texts is set: with just a price, providerInfo
  // holds "price" alone.
  if (!m_impl->m_name.empty() || !m_impl->m_price.empty() || !m_impl->m_description.empty()) {
    util::JSON& info = json["providerInfo"];
    if (!m_impl->m_name.empty()) info["name"] = m_impl->m_name;
    if (!m_impl->m_price.empty()) info["price"] = m_impl->m_price;
    if (!m_impl->m_description.empty()) info["description"] = m_impl->m_description;
  }
  return json;
}

void Catalog::Product::setProviderInfo(std::string const& name, std::string const& price,
                                       std::string const& description) const {
  // The const covers the pointer, not the state behind it, so products in the const list from
  // getProducts can be filled in too.
  m_impl->m_name = name;
  m_impl->m_price = price;
  m_impl->m_description = description;
}

std::string const& Catalog::Product::getId() const { return m_impl->m_id; }
std::string const& Catalog::Product::getProviderId() const { return m_impl->m_providerId; }
Catalog::Product::ProductType Catalog::Product::getProductType() const { return m_impl->m_type; }
std::string const& Catalog::Product::getToken() const { return m_impl->m_token; }
std::string const& Catalog::Product::getName() const { return m_impl->m_name; }
std::string const& Catalog::Product::getPrice() const { return m_impl->m_price; }
float Catalog::Product::getReferencePrice() const { return m_impl->m_referencePrice; }
std::string const& Catalog::Product::getDescription() const { return m_impl->m_description; }
std::string const& Catalog::Product::getReferenceName() const { return m_impl->m_referenceName; }
std::string const& Catalog::Product::getProviderDataString() const { return m_impl->m_providerDataString; }
std::string const& Catalog::Product::getClientDataString() const { return m_impl->m_clientDataString; }
// A change made through this reference stays in this map: toJSON and copies work from the kept
// text.
std::map<std::string, std::string>& Catalog::Product::getProviderData() { return m_impl->m_providerData; }
std::map<std::string, std::string>& Catalog::Product::getClientData() { return m_impl->m_clientData; }

std::string Catalog::Product::typeToString(ProductType type) {
  int const index = static_cast<int>(type);
  // A value outside the enum, such as -1, is named CONSUMABLE rather than indexing past the table.
  return TYPE_NAMES[index >= CURRENCY && index <= SUBSCRIPTION ? index : CONSUMABLE];
}

}  // namespace vnt
