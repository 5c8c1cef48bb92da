#pragma once

// SDK-internal: games do not include this header.

#include "vnt/ServiceRequest.h"

namespace vnt {
namespace storage {

// The asset listing: server URL "/brenlo/1/apps/" client id "/assets", with one
// "name" query pair per requested asset.
class AssetRequest : public AppRequest {
 public:
  AssetRequest() : AppRequest("brenlo", "1", "assets") {}
};

}  // namespace storage
}  // namespace vnt
