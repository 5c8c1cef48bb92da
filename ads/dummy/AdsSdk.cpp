#include "ads/AdsSdk.h"

// No other ad network and no measurement SDK on Linux: the adapters accept every
// call and never answer.

namespace vnt {
namespace ads {

class AdsSdk::Impl : public lang::Object {
 public:
  Impl(AdsSdk&, AdsSdk::AdType) {}
};

AdsSdk::AdsSdk(AdType type) : m_impl(new Impl(*this, type)) {}
AdsSdk::~AdsSdk() = default;
void AdsSdk::setListener(Listener*) {}
void AdsSdk::load(std::string const&, std::string const&) {}
void AdsSdk::show() {}
void AdsSdk::hide() {}
void AdsSdk::setCachingResult(std::string const&, bool) {}

}  // namespace ads

class AppTrackSdk::Impl : public lang::Object {};

AppTrackSdk::AppTrackSdk() : m_impl(new Impl) {}
AppTrackSdk::~AppTrackSdk() = default;
void AppTrackSdk::load(std::string const&, std::string const&, std::string const&) {}

}  // namespace vnt
