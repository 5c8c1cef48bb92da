/*
 * Implements the two value types of the wallet, Balance and Voucher, and the mapping between
 * voucher source types and their text. Each object owns one heap-allocated Impl: copying builds a
 * new one, assignment swaps pointers with a copy, and the destructor deletes it, so no two objects
 * share state. A Voucher also parses its client data into a map when it is built, and keeps the
 * text beside it.
 */
#include <algorithm>
#include <cctype>
#include <utility>

#include "util/JSON.h"
#include "vnt/Wallet.h"

namespace vnt {

class Wallet::Balance::Impl {
 public:
  Impl(std::string const& currency, float amount) : m_currency(currency), m_amount(amount) {}

  std::string m_currency;
  float m_amount;
};

Wallet::Balance::Balance(std::string const& currency, float amount) : m_impl(new Impl(currency, amount)) {}

Wallet::Balance::Balance(Balance const& other) : m_impl(new Impl(other.getCurrency(), other.getAmount())) {}

// `other` is already a copy, so self-assignment works and a failed allocation leaves this object
// unchanged. The old Impl is deleted when `other` goes out of scope.
Wallet::Balance& Wallet::Balance::operator=(Balance other) {
  std::swap(m_impl, other.m_impl);
  return *this;
}

Wallet::Balance::~Balance() { delete m_impl; }

std::string const& Wallet::Balance::getCurrency() const { return m_impl->m_currency; }

float Wallet::Balance::getAmount() const { return m_impl->m_amount; }

class Wallet::Voucher::Impl {
 public:
  Impl(std::string const& id, std::string const& productId, bool consumable, std::string const& clientData,
       SourceType sourceType, std::string const& sourceId)
      : m_id(id),
        m_productId(productId),
        m_consumable(consumable),
        m_clientDataString(clientData),
        m_sourceType(sourceType),
        m_sourceId(sourceId) {
    util::JSON document;
    document.parse(clientData);
    // Client data that parses to something other than an object leaves the map empty; the text can
    // still be read through getClientDataString().
    if (!document.isObject()) return;
    for (auto const& member : document.getObject()) {
      // Members with an empty name are left out: {"a":"x","":"y"} gives only a = x.
      if (member.first.empty()) continue;
      // Strings are stored without their JSON quotes; other values, nested objects included, are
      // stored as JSON text.
      m_clientData[member.first] =
          member.second.isString() ? member.second.getString() : member.second.toString(false);
    }
  }

  std::string m_id;
  std::string m_productId;
  bool m_consumable;
  std::map<std::string, std::string> m_clientData;
  std::string m_clientDataString;
  SourceType m_sourceType;
  std::string m_sourceId;
};

Wallet::Voucher::Voucher(std::string const& id, std::string const& productId, bool consumable,
                         std::string const& clientData, SourceType sourceType, std::string const& sourceId)
    : m_impl(new Impl(id, productId, consumable, clientData, sourceType, sourceId)) {}

// Goes through the ordinary constructor, so each copy parses the client data again; copying a
// voucher list does so for each element.
Wallet::Voucher::Voucher(Voucher const& other)
    : m_impl(new Impl(other.getId(), other.getProductId(), other.isConsumable(), other.getClientDataString(),
                      other.getSourceType(), other.getSourceId())) {}

Wallet::Voucher& Wallet::Voucher::operator=(Voucher other) {
  std::swap(m_impl, other.m_impl);
  return *this;
}

Wallet::Voucher::~Voucher() { delete m_impl; }

// The references returned here point into the Impl, and end when the voucher is destroyed or
// assigned to.
std::string const& Wallet::Voucher::getId() const { return m_impl->m_id; }
std::string const& Wallet::Voucher::getProductId() const { return m_impl->m_productId; }
bool Wallet::Voucher::isConsumable() const { return m_impl->m_consumable; }
std::string const& Wallet::Voucher::getClientDataString() const { return m_impl->m_clientDataString; }
std::map<std::string, std::string> const& Wallet::Voucher::getClientData() const { return m_impl->m_clientData; }
Wallet::Voucher::SourceType Wallet::Voucher::getSourceType() const { return m_impl->m_sourceType; }
std::string const& Wallet::Voucher::getSourceId() const { return m_impl->m_sourceId; }

std::string Wallet::Voucher::typeToString(SourceType type) {
  switch (type) {
    case PURCHASE:
      return "purchase";
    case REWARD:
      return "reward";
    case DONATION:
      return "donation";
    case CODES:
      return "codes";
    default:
      return "other";
  }
}

// Case does not matter: "Reward" is lowered to "reward" and gives REWARD. Text that matches no
// type gives OTHER.
Wallet::Voucher::SourceType Wallet::Voucher::stringToSourceType(std::string const& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Comparing with typeToString() keeps both directions in step; a new type needs a case there and
  // a place in this list.
  for (SourceType type : {PURCHASE, REWARD, DONATION, CODES}) {
    if (lower == typeToString(type)) return type;
  }
  return OTHER;
}

}  // namespace vnt
