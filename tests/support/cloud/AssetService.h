#pragma once

// The asset service of the test cloud, "/brenlo/1/apps/<client id>/assets" (GET,
// an account's access token): {"assets": [...], "failedAssets": [...]} for the
// "name" pairs of the query (every registered asset when there is none); unknown
// names go to "failedAssets". Each asset's file is served from the cloud's
// "/files/assets/<name>" (faults through the cloud's inject); the cloud's request
// record counts the downloads.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testcloud {

class TestCloud;

class AssetServiceState {
 public:
  // Which address members a listing element carries.
  enum Address { CDN_URL, URL, BOTH };

  // Registers (or replaces) an asset: its bytes are served, its listing element
  // announces `hash` and the bytes' size (or `size` when given, >= 0).
  void add(TestCloud& cloud, std::string const& name, std::string const& bytes, std::string const& hash,
           Address address = CDN_URL, int64_t size = -1);
  // The element is listed without its "size" member.
  void dropSize(std::string const& name);
  // Listings are answered with 404 (same body) while set.
  void answer404(bool on);
  // The file's path on the cloud ("/files/assets/<name>").
  static std::string filePath(std::string const& name);

  // The listing reply (status and body) for the requested names.
  std::pair<int, std::string> listing(std::vector<std::string> const& names) const;

 private:
  struct Asset {
    std::string hash;
    int64_t size = 0;
    Address address = CDN_URL;
    bool withSize = true;
    std::string url;
  };
  mutable std::mutex m_mutex;
  std::map<std::string, Asset> m_assets;     // guarded by m_mutex
  bool m_404 = false;                        // guarded by m_mutex
};

AssetServiceState& assetService(TestCloud& cloud);

}  // namespace testcloud
