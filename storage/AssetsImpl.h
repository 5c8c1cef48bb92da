#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "vnt/Assets.h"
#include "vnt/HttpClient.h"
#include "vnt/HttpDataWriter.h"

namespace vnt {

class IdentityBase;

namespace storage {

// The asset service's work. Worker policy: RELEASED. The facade's object runs
// metadata requests and is released by the facade; each load makes an object of
// its own (ownThread) whose one worker runs the load and which releases itself
// once its last callback ran on the host's thread. A load's state below is used
// by its worker alone.
class AssetsImpl {
 public:
  AssetsImpl(IdentityBase* identity, bool ownThread);
  virtual ~AssetsImpl();
  AssetsImpl(AssetsImpl const&) = delete;
  AssetsImpl& operator=(AssetsImpl const&) = delete;

  // Facade: drops queued callbacks, deletes the object after its last worker.
  void release();
  IdentityBase* identity() const { return m_identity; }

  // Starts a load on a new object of its own. Host's thread.
  static void startLoad(IdentityBase* identity, std::vector<std::string> const& names,
                        Assets::LoadSuccess const& onSuccess, Assets::Failure const& onError,
                        Assets::Progress const& onProgress);
  // Starts a metadata request on this object's workers. Host's thread.
  void startMetadata(std::vector<std::string> const& names, Assets::MetadataSuccess const& onSuccess,
                     Assets::Failure const& onError);

  // Worker side: the whole load or metadata request, ending in one queued
  // success or error callback.
  void load(std::vector<std::string> const& names, Assets::LoadSuccess const& onSuccess,
            Assets::Failure const& onError, Assets::Progress const& onProgress);
  void loadMetadata(std::vector<std::string> const& names, Assets::MetadataSuccess const& onSuccess,
                    Assets::Failure const& onError);
  // Blocking load; throws vnt::Exception "One or more of requested assets not
  // found" when the service names failed assets.
  std::map<std::string, std::string> load(std::vector<std::string> const& names);

  static std::string get(std::string const& name);
  static std::string getChecksum(std::string const& name);

  // False for a name that must not become a path (see vnt::Assets).
  static bool isValidName(std::string const& name);
  // Reads a listing reply: the assets by name (first listing wins) and the failed
  // names. Throws vnt::Exception for a reply that cannot be read or names an
  // asset that cannot be used.
  static void readListing(std::string const& body, std::map<std::string, Assets::Info>& infos,
                          std::vector<std::string>& failed);

  // Milliseconds without a body byte after which a download is abandoned.
  static void setStallTimeout(int milliseconds);

 private:
  // The listing of the names (all assets when empty).
  void requestListing(std::vector<std::string> const& names, std::map<std::string, Assets::Info>& infos,
                      std::vector<std::string>& failed);
  // Worker side of a load or a metadata call: lists `names`, then runs `step`
  // with the listing. Every way out answers once: names missing from the listing
  // with ERROR_ASSETS_NOT_FOUND, a failure (recorded after its answer when
  // `record`) or anything else leaving (one of no std type, which then goes on to
  // the kit's log) with ERROR_LOADING_FAILED; `step` gives the success's answer.
  void answerListed(std::vector<std::string> const& names, Assets::Failure const& onError, bool record,
                    std::function<void(std::map<std::string, Assets::Info> const&)> const& step);
  std::map<std::string, std::string> loadFromAssetInfo(std::map<std::string, Assets::Info> const& infos);
  void loadFromServerAndSave(Assets::Info const& info);
  void loadFileFromCDN(std::string const& url, HttpReceiveDelegate const& receive);
  bool httpProgressFunction(double downloadTotal, double downloadedNow, double uploadTotal, double uploadedNow);
  void reportProgress(double done);
  // Queues the last callback of a request; a load's object releases itself after it.
  void finish(std::function<void()> const& callback);

  ServiceWorkers m_workers;
  IdentityBase* const m_identity;  // not owned; held by each worker while it runs
  bool const m_ownThread;

  // State of the running load.
  double m_totalBytes;
  double m_completedBytes;
  double m_lastReportedBytes;
  Assets::Progress m_progressCallback;
  std::map<std::string, std::string> m_loadedFiles;
  std::vector<std::string> m_pendingAssets;
  long long m_lastByteTime;  // stall watch of the running download
  double m_lastByteCount;
};

}  // namespace storage

class Assets::Impl : public storage::AssetsImpl {
 public:
  explicit Impl(IdentityBase* identity) : storage::AssetsImpl(identity, false) {}
};

}  // namespace vnt
