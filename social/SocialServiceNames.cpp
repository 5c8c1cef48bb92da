/*
 * Translates between the Service enum and the service name strings, covering the same six services
 * in both directions so that a name survives the round trip.
 */
#include "vnt/Social.h"

namespace vnt {

std::string Social::getServiceName(Service service) {
  switch (service) {
    case SERVICE_FACEBOOK: return FACEBOOK_SERVICE;
    case SERVICE_SINA_WEIBO: return SINA_WEIBO_SERVICE;
    case SERVICE_TWITTER: return TWITTER_SERVICE;
    case SERVICE_OTHER: return OTHER_SERVICE;
    case SERVICE_PLATFORM: return PLATFORM_SERVICE;
    case SERVICE_KAKAO_TALK: return KAKAO_TALK_SERVICE;
    // SERVICE_UNKNOWN has no case of its own and ends here.
    default: return std::string();
  }
}

Social::Service Social::getServiceByName(std::string const& name) {
  if (name == FACEBOOK_SERVICE) return SERVICE_FACEBOOK;
  if (name == SINA_WEIBO_SERVICE) return SERVICE_SINA_WEIBO;
  if (name == TWITTER_SERVICE) return SERVICE_TWITTER;
  if (name == PLATFORM_SERVICE) return SERVICE_PLATFORM;
  if (name == KAKAO_TALK_SERVICE) return SERVICE_KAKAO_TALK;
  if (name == OTHER_SERVICE) return SERVICE_OTHER;
  // Names compare exactly, so one that differs merely in case ends here.
  return SERVICE_UNKNOWN;
}

}  // namespace vnt
