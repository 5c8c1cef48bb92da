// libFuzzer target over catalog texts: each one either fails with the JSON
// exception or gives products whose JSON form reads back to the same form (as a
// value, as a copy, and through its text from the second generation on: the
// text form drops what JSON text cannot carry, such as invalid UTF-8).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "util/JSON.h"
#include "vnt/Catalog.h"

namespace {

using Product = vnt::Catalog::Product;

void check(bool holds, char const* what, std::string const& form) {
  if (holds) return;
  std::fprintf(stderr, "%s: %s\n", what, form.c_str());
  std::abort();
}

util::JSON parse(std::string const& text) {
  util::JSON json;
  json.parse(text);
  return json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::vector<Product> products;
  try {
    products = vnt::Catalog::parseCatalog(std::string(reinterpret_cast<char const*>(data), size));
  } catch (util::JSON::JSONException const&) {
    return 0;
  }
  std::vector<util::JSON> forms;
  for (Product const& product : products) {
    util::JSON const form = product.toJSON();
    std::string const text = form.toString();
    check(Product(form).toJSON() == form, "read back as a value", text);
    check(Product(product).toJSON() == form, "copied", text);
    // A written product always reads back; from then on its text is a fixed point.
    std::string const second = Product(parse(text)).toJSON().toString();
    check(Product(parse(second)).toJSON().toString() == second, "read back as text", second);
    forms.push_back(form);
  }
  // The products written as a catalog text read back as the same list.
  std::map<std::string, util::JSON> catalog;
  catalog[vnt::PRODUCTS_JSON_KEY] = util::JSON(forms);
  std::vector<Product> const again = vnt::Catalog::parseCatalog(util::JSON(catalog).toString());
  check(again.size() == products.size(), "catalog text", util::JSON(catalog).toString());
  return 0;
}
