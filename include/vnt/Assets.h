#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vnt {

class Identity;

// Named files that the publisher keeps on the asset service. A load lists the
// assets, reuses the local copy under "assets_service/<name>" in the data folder
// while the service's hash equals the one stored with it and its size is right,
// and downloads it otherwise; the game gets the absolute paths. Names are
// relative paths ("a/b.png"); an empty or absolute name, or one holding NUL, a
// backslash or an empty, "." or ".." segment, is refused.
//
// Threads: call from the host's thread; callbacks run on it inside
// vnt::Application::update (empty ones are skipped). Each load runs on a worker
// owned by its own object (released policy of the worker kit): its callbacks come
// even after the facade is gone. Metadata requests run on workers of the facade
// (released policy too): destroying the facade returns at once and drops their
// callbacks. Loads of one name are serialised across the process.
class Assets {
 public:
  // One asset as the service describes it.
  struct Info {
    std::string name;
    std::string hash;  // the service's version token of the file
    std::string url;
    int64_t size = 0;  // bytes

    // name, hash and url separated by single blanks.
    std::string toString() const;
  };

  enum ErrorCode {
    ERROR_ASSETS_NOT_FOUND = -1,  // the service named requested assets as failed
    ERROR_LOADING_FAILED = -100   // anything else, with its message
  };

  typedef std::function<void(std::map<std::string, std::string> const& paths)> LoadSuccess;
  typedef std::function<void(std::map<std::string, Info> const& infos)> MetadataSuccess;
  // (requested names, failed names: only for ERROR_ASSETS_NOT_FOUND, code, message)
  typedef std::function<void(std::vector<std::string> const& names, std::vector<std::string> const& failed,
                             ErrorCode code, std::string const& message)>
      Failure;
  // (finished assets: name -> path, names not finished, total bytes, bytes done)
  typedef std::function<void(std::map<std::string, std::string> const& loaded,
                             std::vector<std::string> const& pending, double totalBytes, double doneBytes)>
      Progress;

  class Impl;

  // Throws vnt::Exception "Assets: Identity is null." for a null identity.
  explicit Assets(Identity* identity);
  ~Assets();
  Assets(Assets const&) = delete;
  Assets& operator=(Assets const&) = delete;

  // Absolute path of the local copy, "" when it cannot be opened. No network.
  std::string get(std::string const& name);
  // The hash stored with the local copy, "" when get(name) is "". No network.
  std::string getChecksum(std::string const& name);

  void load(std::vector<std::string> const& names, LoadSuccess const& onSuccess, Failure const& onError,
            Progress const& onProgress);
  void loadMetadata(std::vector<std::string> const& names, MetadataSuccess const& onSuccess, Failure const& onError);
  // Every asset of the application.
  void loadMetadata(MetadataSuccess const& onSuccess, Failure const& onError);

 private:
  Impl* m_impl;
};

// Platform hooks of asset files.
class AssetsUtils {
 public:
  // Would exclude the file (relative to the data folder) from backups; this
  // platform has no such notion: false.
  static bool addSkipBackupAttributeToFileWithName(std::string const& name);
};

}  // namespace vnt
