#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "lang/Event.h"
#include "lang/Object.h"

namespace vnt {

// Downloads files by URL into one folder of the download cache ("Tarvix-Cache")
// and hands out their local paths or bytes. A file is named by the SHA-1 of its
// URL plus an extension; a file already in the folder is used without a request.
// Before each real download the oldest files that no entry uses are deleted until
// the folder is within `maxBytes` (the new file and files in use may exceed it).
// A download writes a temporary file of its own beside the file and renames it
// into place. Temporaries that no live download holds (left by a process killed
// mid-download) are removed by the next download of their URL and by that pass;
// a live download's temporary is never evicted.
//
// Requests, get, getData and discard belong to the host's thread. The cache owns
// one serial worker that runs its downloads one at a time (policy: a
// vnt::TaskDispatcher joined by the destructor). A download fails after the stall
// timeout without a byte, or after VNT_HTTP_DOWNLOAD_TIME_LIMIT_MS. Each request
// is answered by one call of downloadFinished (URL, success) on the host's
// thread, inside vnt::Application::update. The destructor drops the queued
// downloads, aborts the one under way and returns once its worker has ended:
// requests not answered by then never are.
class ContentCache : public lang::Object {
 public:
  class Impl;

  lang::event::Event<void(std::string const& url, bool ok)> downloadFinished;

  // `folder` is relative to the cache root. Touches no file.
  ContentCache(std::string const& folder, unsigned long maxBytes);
  ~ContentCache() override;
  ContentCache(ContentCache const&) = delete;
  ContentCache& operator=(ContentCache const&) = delete;

  // Whole header lines sent with every download. Set before the first request.
  void setHttpHeaders(std::vector<std::string> const& lines);
  // Milliseconds without a received byte after which a download is abandoned
  // (60000 by default). Set before the first request.
  void setStallTimeout(int milliseconds);

  // Adds a reference to the URL's entry and queues a download. `extension` names
  // the file's extension; empty takes it from the URL (extensionFromUrl).
  void request(std::string const& url, std::string const& extension);
  // As request; the file's bytes are also kept for getData.
  void requestData(std::string const& url);
  // The file's full path once a download of the URL has completed, and the file
  // becomes the newest for eviction. "" when there is none; that also releases
  // the reference (a get before completion gives up the request).
  std::string get(std::string const& url);
  // The bytes of a requestData download, once per request of the URL; releases one
  // reference.
  std::vector<unsigned char> getData(std::string const& url);
  // Releases one reference; at 0 the entry is dropped and its file may be evicted.
  void discard(std::string const& url);

  // The text after the URL's last '.' when that is 1 to 4 characters of letters,
  // digits, '-' or '_'; "" otherwise.
  static std::string extensionFromUrl(std::string const& url);

  // Folder operations on names relative to the cache root; the cache's own
  // entries are not involved.
  bool isDirectoryCreated(std::string const& name);
  void createDirectoryOnCache(std::string const& name);
  void removeFromCache(std::string const& name);

 private:
  Impl* m_impl;
};

}  // namespace vnt
