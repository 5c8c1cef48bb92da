// Products and catalog texts: what is read, what is written, and that a product
// written and read back (or copied) is the same product.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/JSON.h"
#include "vnt/Catalog.h"

namespace {

using Product = vnt::Catalog::Product;

// Fills a default-constructed value in place and lets the parser's exception pass to the caller.
// The refusal test below throws through here too, so its inputs have to stay well-formed JSON if
// the Product constructor is to be the one that refuses them.
util::JSON parse(std::string const& text) {
  util::JSON json;
  json.parse(text);
  return json;
}

// Comparing text makes member order and number formatting part of the check, so expected outputs
// list their keys alphabetically and without spaces.
std::string written(Product const& product) { return product.toJSON().toString(); }

// One row per reading rule. The name only labels a failure, through SCOPED_TRACE.
struct ProductCase {
  char const* name;
  char const* input;
  char const* output;  // toJSON, compact
};

// Rows 0 and 4 are also used by index in the tests below, as the product with no optional members
// and the one with every field, so new rows belong at the end.
ProductCase const PRODUCT_CASES[] = {
    {"defaults", R"({"productId":"gem","productType":"CONSUMABLE"})",
     R"({"clientData":null,"productId":"gem","productToken":"","productType":"CONSUMABLE","providerData":null,"providerProductId":"gem"})"},
    {"provider id falls back when not a string", R"({"productId":"gem","providerProductId":7,"productType":"CURRENCY"})",
     R"({"clientData":null,"productId":"gem","productToken":"","productType":"CURRENCY","providerData":null,"providerProductId":"gem"})"},
    {"case variant is consumable", R"({"productId":"a","providerProductId":"p.a","productType":"Subscription"})",
     R"({"clientData":null,"productId":"a","productToken":"","productType":"CONSUMABLE","providerData":null,"providerProductId":"p.a"})"},
    {"unknown type is consumable", R"({"productId":"a","productType":"gem pack"})",
     R"({"clientData":null,"productId":"a","productToken":"","productType":"CONSUMABLE","providerData":null,"providerProductId":"a"})"},
    {"every field", R"({"productId":"a","providerProductId":"p.a","productType":"NONCONSUMABLE","productToken":"tok",
        "name":"Sword","referencePrice":5,"providerData":{"price":"5 $","n":2,"o":{"x":[1]}},"clientData":{"slot":"3"},
        "providerInfo":{"name":"Big sword","price":"$5","description":"sharp"},"extra":true})",
     R"({"clientData":{"slot":"3"},"name":"Sword","productId":"a","productToken":"tok","productType":"NONCONSUMABLE",)"
     R"("providerData":{"n":2,"o":{"x":[1]},"price":"5 $"},"providerInfo":{"description":"sharp","name":"Big sword",)"
     R"("price":"$5"},"providerProductId":"p.a","referencePrice":5})"},
    {"members of other types are ignored", R"({"productId":"a","productType":"SUBSCRIPTION","providerData":null,
        "clientData":[1],"providerInfo":"x","name":3,"productToken":null,"referencePrice":"2"})",
     R"({"clientData":null,"productId":"a","productToken":"","productType":"SUBSCRIPTION","providerData":null,"providerProductId":"a"})"},
    {"provider info holds only the set members", R"({"productId":"a","productType":"CURRENCY",
        "providerInfo":{"name":"Coins","price":1.5,"description":""}})",
     R"({"clientData":null,"productId":"a","productToken":"","productType":"CURRENCY","providerData":null,)"
     R"("providerInfo":{"name":"Coins"},"providerProductId":"a"})"},
    {"price is the float widened", R"({"productId":"a","productType":"CURRENCY","referencePrice":1.99})",
     R"({"clientData":null,"productId":"a","productToken":"","productType":"CURRENCY","providerData":null,)"
     R"("providerProductId":"a","referencePrice":1.990000009536743})"},
    {"a zero price is not written",
     R"({"productId":"a","productType":"CURRENCY","referencePrice":0,"name":"x"})",
     R"({"clientData":null,"name":"x","productId":"a","productToken":"","productType":"CURRENCY","providerData":null,"providerProductId":"a"})"},
    // Beyond the float range it would be written as an infinity, that is null.
    {"a price beyond the float range is ignored", R"({"productId":"a","productType":"CURRENCY","referencePrice":1e300})",
     R"({"clientData":null,"productId":"a","productToken":"","productType":"CURRENCY","providerData":null,"providerProductId":"a"})"},
};

// Each route is compared with the literal output and not with another route, so a member lost on
// every route still fails.
TEST(Product, WritesItsJsonFormAndReadsItBackTheSame) {
  for (ProductCase const& c : PRODUCT_CASES) {
    SCOPED_TRACE(c.name);
    Product const product(parse(c.input));
    EXPECT_EQ(c.output, written(product));
    // As a value, as text, and as a copy.
    EXPECT_EQ(c.output, written(Product(product.toJSON())));
    // Text is the route where numbers could drift. For 1.99 the float widens to 1.990000009536743,
    // and reading that text narrows to the same float again, so the second writing matches the
    // first.
    EXPECT_EQ(c.output, written(Product(parse(written(product)))));
    Product const copy(product);
    EXPECT_EQ(c.output, written(copy));
    // The target starts with another id and type and no optional members, so the assignment has to
    // replace the former and bring over the latter. In row 4 that means the name, price, token,
    // both data members and the provider info.
    Product assigned(parse(R"({"productId":"other","productType":"CURRENCY"})"));
    assigned = product;
    EXPECT_EQ(c.output, written(assigned));
  }
}

TEST(Product, ReadsEachField) {
  // Row 4 gives every member a distinct value, so a getter that reads the wrong member is caught.
  Product product(parse(PRODUCT_CASES[4].input));
  EXPECT_EQ("a", product.getId());
  EXPECT_EQ("p.a", product.getProviderId());
  EXPECT_EQ(Product::NONCONSUMABLE, product.getProductType());
  EXPECT_EQ("tok", product.getToken());
  // There are two names: this one is the top-level "name" member, while getName, getPrice and
  // getDescription below read from "providerInfo".
  EXPECT_EQ("Sword", product.getReferenceName());
  // 5 is exact in a float, so plain equality works here; a price such as 1.99 would have to be
  // compared as a float literal.
  EXPECT_EQ(5.0f, product.getReferencePrice());
  EXPECT_EQ("Big sword", product.getName());
  EXPECT_EQ("$5", product.getPrice());
  EXPECT_EQ("sharp", product.getDescription());
  // The text is written anew from the parsed value and not kept from the input: the input order
  // price, n, o comes back as n, o, price.
  EXPECT_EQ(R"({"n":2,"o":{"x":[1]},"price":"5 $"})", product.getProviderDataString());
  // Map values are plain text for string members and JSON text for the others: "5 $" has no
  // quotes, 2 becomes "2", and the object o becomes {"x":[1]}.
  EXPECT_EQ((std::map<std::string, std::string>{{"n", "2"}, {"o", R"({"x":[1]})"}, {"price", "5 $"}}),
            product.getProviderData());
  EXPECT_EQ(R"({"slot":"3"})", product.getClientDataString());
  EXPECT_EQ((std::map<std::string, std::string>{{"slot", "3"}}), product.getClientData());

  // Null data members read back as empty texts and maps.
  Product bare(parse(written(Product(parse(PRODUCT_CASES[0].input)))));
  // Row 0 has no data members, but its written form holds explicit nulls, and those are what bare
  // was read from. The getters must give an empty text here, not "null".
  EXPECT_EQ("", bare.getProviderDataString());
  EXPECT_TRUE(bare.getProviderData().empty());
  EXPECT_EQ("", bare.getClientDataString());
  EXPECT_TRUE(bare.getClientData().empty());
  EXPECT_EQ(0.0f, bare.getReferencePrice());

  // A number without a type name is written as CONSUMABLE, the same fallback that reading uses for
  // an unknown type text.
  EXPECT_EQ("CONSUMABLE", Product::typeToString(static_cast<Product::ProductType>(9)));
  EXPECT_EQ("SUBSCRIPTION", Product::typeToString(Product::SUBSCRIPTION));
}

TEST(Product, CopiesAreIndependent) {
  // A const product can still change: setProviderInfo is callable on it. Constness therefore does
  // not protect a copy, which must hold provider info of its own.
  Product const original(parse(PRODUCT_CASES[4].input));
  Product const copy(original);
  original.setProviderInfo("Renamed", "", "");
  EXPECT_EQ("Renamed", original.getName());
  // The call replaces all three texts, and empty arguments count: "$5" becomes empty instead of
  // being kept.
  EXPECT_EQ("", original.getPrice());
  EXPECT_EQ("Big sword", copy.getName());
  EXPECT_EQ("$5", copy.getPrice());
}

// The inputs are a value that is no object, an id that is missing or a number, and a type that is
// missing or null. A type that is a string but unknown is accepted instead and read as CONSUMABLE.
TEST(Product, RefusesObjectsWithoutStringIdAndType) {
  for (char const* input : {R"([])", R"({"productType":"CURRENCY"})", R"({"productId":1,"productType":"CURRENCY"})",
                            R"({"productId":"a"})", R"({"productId":"a","productType":null})"}) {
    SCOPED_TRACE(input);
    EXPECT_THROW(Product{parse(input)}, util::JSON::JSONException);
  }
}

// Keeps the list order, so comparing ids also checks that products come in the order of the text.
std::vector<std::string> ids(std::vector<Product> const& products) {
  std::vector<std::string> out;
  for (Product const& p : products) out.push_back(p.getId());
  return out;
}

TEST(CatalogText, AcceptsAnArrayOrAProductsMember) {
  std::string const list = R"([{"productId":"a","productType":"CURRENCY"},{"productId":"b","productType":"X"}])";
  std::vector<Product> const bare = vnt::Catalog::parseCatalog(list);
  // The extra "version" member shows that the wrapped form tolerates members besides "products".
  std::vector<Product> const wrapped = vnt::Catalog::parseCatalog(R"({"version":2,"products":)" + list + "}");
  ASSERT_EQ((std::vector<std::string>{"a", "b"}), ids(bare));
  // The assertion ends the test if the lists differ in length, which keeps wrapped[i] in range in
  // the loop below.
  ASSERT_EQ(ids(bare), ids(wrapped));
  for (size_t i = 0; i < bare.size(); ++i) EXPECT_EQ(written(bare[i]), written(wrapped[i]));
  // An empty array is a valid catalog without products, unlike the empty text, which is refused
  // below.
  EXPECT_TRUE(vnt::Catalog::parseCatalog("[]").empty());
}

TEST(CatalogText, RefusesAnythingElseWhole) {
  struct Bad {
    char const* text;
    // True demands BadType in particular. False demands only a JSONException and says nothing
    // about its exact kind.
    bool typeError;
  } const cases[] = {
      {R"({"items":[{"productId":"a","productType":"CURRENCY"}]})", true},
      {R"({"products":{"productId":"a","productType":"CURRENCY"}})", true},
      {R"([{"productId":"a","productType":"CURRENCY"},{"productId":"b"}])", false},  // one bad product fails all
      {R"([{"productId":"a","productType":"CURRENCY"},7])", true},
      {"", true},  // null
      {"not json", false},
  };
  for (Bad const& c : cases) {
    SCOPED_TRACE(c.text);
    // Every row must pass this check, the typeError rows included, so BadType has to remain a kind
    // of JSONException.
    EXPECT_THROW(vnt::Catalog::parseCatalog(c.text), util::JSON::JSONException);
    if (c.typeError) {
      EXPECT_THROW(vnt::Catalog::parseCatalog(c.text), util::JSON::BadType);
    }
  }
}

// The products are there as soon as the constructor returns, with no fetch or update. Parsing
// happens inside the constructor, so a bad text means that no Catalog comes into being.
TEST(LocalCatalog, HoldsItsTextAndLetsAParseErrorOut) {
  vnt::Catalog catalog(R"({"products":[{"productId":"a","productType":"CURRENCY"}]})");
  EXPECT_EQ((std::vector<std::string>{"a"}), ids(catalog.getProducts()));
  EXPECT_THROW(vnt::Catalog("{\"products\": [1]}"), util::JSON::JSONException);
}

}  // namespace
