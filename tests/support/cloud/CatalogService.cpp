// The catalog service: "/catalog/3.0/products".

#include "support/cloud/CatalogService.h"

#include "support/cloud/TestCloud.h"

namespace testcloud {

CatalogServiceState& catalogService(TestCloud& cloud) { return cloud.extension<CatalogServiceState>(); }

void installCatalogService(TestCloud& cloud) {
  cloud.route("GET", "/catalog/3.0/products", [&cloud](Request const& request) {
    if (cloud.identity().authorize(request.header("X-Access-Token")).kind != Principal::ACCOUNT)
      return errorReply(401, "Account access token required");
    CatalogServiceState& state = catalogService(cloud);
    // A request without the parameter reads as the empty provider name and gets the 404 unless a
    // list was set under that name.
    std::string const provider = decodeForm(request.query)["provider"];
    std::string products;
    if (!state.products(provider, products)) return errorReply(404, "Unknown provider '" + provider + "'");
    // The list is pasted in unescaped and unchecked, so the text given to setProducts must itself
    // be valid JSON for the reply to be valid.
    return jsonReply(200, "{\"products\":" + products + "}");
  });
}

}  // namespace testcloud
