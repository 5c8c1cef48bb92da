#include "vnt/Cloud.h"

#include <atomic>

#include "core/CloudDetail.h"
#include "core/PlatformFolders.h"
#include "io/FolderRoots.h"
#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "vnt/BuildSettings.h"
#include "vnt/HttpClient.h"

namespace vnt {

namespace {

std::atomic<bool> s_initialised(false);
std::atomic<int> s_requestTimeout(0);  // written on the host's thread, read by workers

detail::PlatformFolders platformFolders() {
  detail::PlatformFolders folders;
  folders.bundleIdentifier = platform::bundleIdentifier();
  folders.applicationSupport = platform::applicationSupportFolders();
  return folders;
}

std::atomic<detail::PlatformFolders (*)()> s_foldersSource(&platformFolders);

// Appends one path component; an empty one (a program without a name) adds nothing.
std::string appendComponent(std::string const& folder, std::string const& component) {
  if (component.empty()) return folder;
  if (folder.empty() || folder.back() == '/') return folder + component;
  return folder + "/" + component;
}

std::function<net::HttpRequest*()>& requestFactory() {
  static std::function<net::HttpRequest*()> s_factory;
  return s_factory;
}

}  // namespace

namespace detail {

bool chooseDataFolder(Cloud::AppMetaData const& data, PlatformFolders const& folders, std::string& folder) {
  if (folders.applicationSupport.empty()) return false;
  if (!data.absolutePath.empty()) {
    folder = data.absolutePath;
    return true;
  }
  std::string const publisher = data.publisherName.empty() ? std::string("Velko") : data.publisherName;
  std::string const product = data.productName.empty() ? std::string("Quillet") : data.productName;
  folder = appendComponent(
      appendComponent(appendComponent(folders.applicationSupport.front(), folders.bundleIdentifier), publisher),
      product);
  return true;
}

void setPlatformFoldersSource(PlatformFolders (*source)()) { s_foldersSource = source ? source : &platformFolders; }

void resetDataFolderChoice() { s_initialised = false; }

}  // namespace detail

namespace Cloud {

void initDefaultPaths(AppMetaData data) {
  LANG_LOG("", lang::log::PRIORITY_INFO, "initDefaultPaths - publisherName :%s, productName :%s, absolutePath :%s",
           data.publisherName.c_str(), data.productName.c_str(), data.absolutePath.c_str());
  // The first call wins, even when it ends up publishing no folder.
  if (s_initialised.exchange(true)) return;
  std::string folder;
  if (!detail::chooseDataFolder(data, s_foldersSource.load()(), folder)) return;
  // A folder that cannot be created is silent: file operations report their own errors.
  platform::createFolders(folder);
  io::detail::setAppdataPath(folder);
}

void setRequestTimeout(int milliseconds) {
  s_requestTimeout = milliseconds > 0 ? milliseconds : VNT_REQUEST_TIMEOUT_DEFAULT_MS;
}

int requestTimeout() { return s_requestTimeout.load(); }

int requestTimeoutOrDefault() {
  int const timeout = s_requestTimeout.load();
  return timeout > 0 ? timeout : VNT_REQUEST_TIMEOUT_DEFAULT_MS;
}

bool isEnabled() { return true; }

std::string getDistributionChannel() { return "Apple"; }

HttpClient* getClientInstance() {
  // Never destroyed: service workers on detached threads may still send through it
  // while the process exits.
  static HttpClient* const s_client = new HttpClient;
  return s_client;
}

void setHttpRequestProxy(std::function<net::HttpRequest*()> factory) { requestFactory() = std::move(factory); }

net::HttpRequest* allocateHttpRequest() {
  std::function<net::HttpRequest*()> const& factory = requestFactory();
  return factory ? factory() : new net::HttpRequest;
}

}  // namespace Cloud
}  // namespace vnt
