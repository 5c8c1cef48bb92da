#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace util {
class JSON;
}

namespace vnt {

class Identity;

// The key of the product array in a catalog text.
extern std::string const PRODUCTS_JSON_KEY;

// The products a game sells through one store provider: fetched from the cloud's
// catalog service ("catalog" 3.0 "products"), or read once from a catalog text of
// the game's own (the local form, which never talks to the server).
//
// Worker policy: RELEASED. The asynchronous fetch runs on a worker and parses
// there; its result is swapped into the list on the host's thread, just before
// onSuccess runs, inside vnt::Application::update. The destructor returns at
// once: a running fetch's result is dropped and the implementation is freed on
// the host's thread after its last worker. The list, getProducts and the blocking
// fetch belong to the host's thread. The identity must outlive the catalog's
// workers.
class Catalog {
 public:
  class Impl;

  // One product and its JSON form. A copy is the product written with toJSON and
  // read back: an unknown type becomes CONSUMABLE, a zero reference price stays
  // unwritten, and so on.
  class Product {
   public:
    enum ProductType : int32_t { CURRENCY = 0, CONSUMABLE = 1, NONCONSUMABLE = 2, SUBSCRIPTION = 3 };

    // Reads one product object; throws util::JSON::JSONException when the value
    // is not an object or "productId" or "productType" is missing or not a string.
    explicit Product(util::JSON const& json);
    Product(Product const& other);
    // Leaves `other` empty: only destruction and assignment are left to it.
    Product(Product&& other) noexcept;
    Product& operator=(Product other);
    ~Product();

    util::JSON toJSON() const;

    // The store's view of the product (name, price text, description).
    void setProviderInfo(std::string const& name, std::string const& price, std::string const& description) const;

    std::string const& getId() const;
    std::string const& getProviderId() const;
    ProductType getProductType() const;
    std::string const& getToken() const;
    std::string const& getName() const;
    std::string const& getPrice() const;
    float getReferencePrice() const;
    std::string const& getDescription() const;
    std::string const& getReferenceName() const;
    std::string const& getProviderDataString() const;
    std::string const& getClientDataString() const;
    std::map<std::string, std::string>& getProviderData();
    std::map<std::string, std::string>& getClientData();

    // "CURRENCY", "CONSUMABLE", "NONCONSUMABLE", "SUBSCRIPTION"; "CONSUMABLE" for
    // any other value.
    static std::string typeToString(ProductType type);

    class Impl;

   private:
    Impl* m_impl;  // owned
  };

  // Throws vnt::Exception "Catalog: Identity is null." for a null identity.
  Catalog(Identity* identity, std::string const& clientId);
  // The local form; lets the parse error of a bad text out.
  explicit Catalog(std::string const& catalogJson);
  ~Catalog();
  Catalog(Catalog const&) = delete;
  Catalog& operator=(Catalog const&) = delete;

  // Blocking fetch on the caller's thread: replaces the list with the cloud's
  // catalog for `provider`. Throws vnt::Exception for a failed exchange and the
  // JSON exception for a bad reply, the list unchanged. The local form only logs.
  void fetch(std::string const& provider);
  // Returns at once; one of the callbacks runs later on the host's thread
  // (onSuccess with the new list, onError with the failure's message). Either
  // may be empty.
  void fetch(std::string const& provider, std::function<void(std::vector<Product>&)> onSuccess,
             std::function<void(std::string const&)> onError);

  std::vector<Product> const& getProducts() const;

  // The products of a catalog text: {"products": [...]} or a bare array. Throws
  // the JSON exception for anything else, or when one product fails to read.
  static std::vector<Product> parseCatalog(std::string const& catalogJson);

 private:
  Impl* m_impl;
};

}  // namespace vnt
