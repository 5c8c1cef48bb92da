/*
 * Gives asset tests a logged-in identity, an Assets object on it and ways to look at each side of
 * a load: the local folder, the stored hashes and the requests that reached the test cloud. A test
 * starts a load with callbacks made by the helpers here, pumps updates until one reports, and
 * reads the result from an Outcome. The helpers capture that Outcome by reference, so it must
 * outlive the callbacks. They also note whether they ran outside an update.
 */
#pragma once

// A signed-in identity on a fresh test cloud with its asset service, an empty
// asset folder, and what asset callbacks reported.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/IdentityFixture.h"
#include "io/AppDataOutputStream.h"
#include "support/cloud/AssetService.h"
#include "vnt/Assets.h"
#include "vnt/Identity.h"
#include "vnt/storage/SecureStorage.h"

namespace assetstest {

using vnt::Assets;

// Counters add up and progress reports are appended, while the maps, name lists, code and message
// hold the latest report of their kind.
struct Outcome {
  int successes = 0;
  int failures = 0;
  std::map<std::string, std::string> paths;
  std::map<std::string, Assets::Info> infos;
  std::vector<std::string> names;
  std::vector<std::string> failed;
  int code = 0;
  std::string message;
  bool outsideUpdate = false;

  struct Progress {
    std::map<std::string, std::string> loaded;
    std::vector<std::string> pending;
    double total;
    double done;
  };
  std::vector<Progress> progress;

  // True after a success or a failure; a progress report alone does not count.
  bool done() const { return successes + failures > 0; }
};

class AssetsFixture : public identitytest::IdentityFixture {
 protected:
  void SetUp() override {
    IdentityFixture::SetUp();
    // The folder is emptied before Assets is built, so files of an earlier test cannot pass for
    // local copies. The error code overload keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    m_identity = newIdentity();
    ASSERT_EQ(1, login(*m_identity).successes);
    m_assets.reset(new Assets(m_identity.get()));
  }

  void TearDown() override {
    // Assets was built on a raw pointer to the identity, so it goes first.
    m_assets.reset();
    m_identity.reset();
  }

  testcloud::AssetServiceState& service() { return testcloud::assetService(m_cloud); }

  static std::string folder() { return io::AppDataOutputStream::path() + "/assets_service/"; }
  static std::string stored(std::string const& name) { return vnt::storage::SecureStorage().get("assets#" + name); }
  // A local copy as an earlier load would have left it.
  static void placeLocal(std::string const& name, std::string const& bytes, std::string const& hash) {
    // A name may contain folders, so the parent has to exist before the file is written: "a/b.png"
    // needs "a" inside the asset folder.
    std::filesystem::create_directories(std::filesystem::path(folder() + name).parent_path());
    testsupport::writeFile(folder() + name, bytes);
    // The hash goes under the key that stored() reads, for instance "assets#b.png" for "b.png".
    vnt::storage::SecureStorage().set("assets#" + name, hash);
  }
  size_t downloads(std::string const& name) const {
    return m_cloud.requestsTo("GET", testcloud::AssetServiceState::filePath(name)).size();
  }
  std::string listingPath() const { return "/brenlo/1/apps/" + m_cloud.clientId() + "/assets"; }
  size_t listings() const { return m_cloud.requestsTo("GET", listingPath()).size(); }

  Assets::LoadSuccess onPaths(Outcome& o) {
    return [&o](std::map<std::string, std::string> const& paths) {
      // The flag is sticky: one call outside an update keeps it set, however many later ones run
      // inside.
      o.outsideUpdate |= !identitytest::insideUpdate();
      ++o.successes;
      o.paths = paths;
    };
  }
  Assets::MetadataSuccess onInfos(Outcome& o) {
    return [&o](std::map<std::string, Assets::Info> const& infos) {
      o.outsideUpdate |= !identitytest::insideUpdate();
      ++o.successes;
      o.infos = infos;
    };
  }
  Assets::Failure onError(Outcome& o) {
    return [&o](std::vector<std::string> const& names, std::vector<std::string> const& failed, Assets::ErrorCode code,
                std::string const& message) {
      o.outsideUpdate |= !identitytest::insideUpdate();
      ++o.failures;
      o.names = names;
      o.failed = failed;
      o.code = code;
      o.message = message;
    };
  }
  Assets::Progress onProgress(Outcome& o) {
    return [&o](std::map<std::string, std::string> const& loaded, std::vector<std::string> const& pending,
                double total, double done) {
      o.outsideUpdate |= !identitytest::insideUpdate();
      o.progress.push_back(Outcome::Progress{loaded, pending, total, done});
    };
  }

  // Loads and pumps until the load reported.
  Outcome load(std::vector<std::string> const& names, bool withProgress = false) {
    Outcome o;
    // When progress is not wanted an empty function is passed, so the load also runs as it would
    // for a caller without a progress callback.
    m_assets->load(names, onPaths(o), onError(o), withProgress ? onProgress(o) : Assets::Progress());
    EXPECT_TRUE(identitytest::pumpUntil([&o] { return o.done(); }));
    EXPECT_FALSE(o.outsideUpdate);
    return o;
  }

  std::unique_ptr<vnt::Identity> m_identity;
  std::unique_ptr<Assets> m_assets;
};

}  // namespace assetstest
