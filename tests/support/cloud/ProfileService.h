#pragma once

// Other players' public profiles and their avatar images in the test cloud.
//
// POST "/identity/2.0/profile/search" (account access token; form fields
// "publicAccountId", repeated) answers one JSON object per line for each known id,
// in the order asked, unknown ids left out; setSearchReply replaces the whole body.
// GET "/avatars/<name>" answers the image bytes stored with putAvatar, 404 else.

#include <map>
#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

struct ProfileServiceState {
  // `profile`: one JSON object on one line, sent as given.
  void addPublicProfile(std::string const& publicAccountId, std::string const& profile) {
    std::lock_guard<std::mutex> lock(mutex);
    profiles[publicAccountId] = profile;
  }
  // Sent instead of the found profiles; "" restores them.
  void setSearchReply(std::string const& body) {
    std::lock_guard<std::mutex> lock(mutex);
    searchReply = body;
  }
  void putAvatar(std::string const& name, std::string const& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    avatars[name] = bytes;
  }

  std::mutex mutex;
  std::map<std::string, std::string> profiles;
  std::map<std::string, std::string> avatars;
  std::string searchReply;
};

ProfileServiceState& profileService(TestCloud& cloud);

}  // namespace testcloud
