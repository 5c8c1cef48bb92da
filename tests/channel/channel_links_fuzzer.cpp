// Arbitrary bytes as a link (every reader, over a model holding a small content
// document), as a video document, and as saved model text followed by every
// getter and writer.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include "channel/ChannelDeepLinkHandler.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelUtils.h"
#include "lang/Ptr.h"
#include "util/JSON.h"

namespace {

// Mixes well-formed and odd members: V has everything a reader may ask for, W has a text where a
// number is expected for its length, and category X has no title and lists a number among its
// video ids.
char const* const CONTENT =
    R"({"content":[{"id":"V","contentUrl":"https://cdn/V.mp4","categories":["C"],)"
    R"("cuePoints":[{"name":"a","type":"midroll","milliseconds":10}]},{"id":"W","contentUrl":"u","length":"x"}],)"
    R"("categories":[{"id":"C","title":"t","content":["V"]},{"id":"X","content":[1]}]})";

void asLink(std::string const& text) {
  // Built by the first input and shared by the later ones, so parsing CONTENT is paid for once.
  // The lambda fills the model before the pointer to it becomes const.
  static lang::Ptr<channel::ChannelModel> const model = [] {
    lang::Ptr<channel::ChannelModel> m(new channel::ChannelModel(""));
    m->updateVideosContent(CONTENT, "1");
    return m;
  }();
  lang::Ptr<channel::ChannelDeepLinkHandler> const handler(new channel::ChannelDeepLinkHandler(model.ptr()));
  std::string videoId, groupId;
  // Whatever ids this call leaves in the two strings are used again below, for the sharing URL and
  // for video.id.
  handler->videoIdFromUrl(text, videoId, groupId);
  handler->videoInfoFromUrl(text);
  handler->channelInfoFromUrl(text);
  handler->channelIdFromUrl(text);
  handler->groupIdFromUrl(text);

  channel::pathFromUrl(text);
  channel::generateSharingUrl(channel::pathFromUrl(text), videoId, groupId);
  std::string query;
  std::map<std::string, std::string> params;
  channel::parseVideoUrl(text, query, params);
  channel::parseMessage(text, "call(", ')');
  channel::parseMessage(text, "call(\"", '"');
  channel::VideoInfo video;
  video.id = videoId;
  video.videoUrl = text;
  channel::updateVideoInfo(video, "on=Linux");
  channel::stringToTime(text);
  channel::stringToInt(text);
  // The input is const, so the replacement works on its own copy.
  std::string replaced = text;
  channel::replaceAllSubStrings(replaced, "%2F", "/");
}

void asVideo(std::string const& text) {
  lang::Ptr<channel::ChannelDeepLinkHandler> const handler(new channel::ChannelDeepLinkHandler(nullptr));
  // Takes the raw text and stands outside any try block: an exception leaving it ends the run as a
  // finding.
  handler->videoInfoFromJSON(text);
  util::JSON value;
  try {
    value.parse(text);
  } catch (std::exception const&) {
    return;
  }
  // Each reader has a try block of its own, so a throw from the first does not skip the second.
  // JSONException is the one accepted outcome for mistyped members; another type escapes.
  try {
    handler->videoInfoFromVideoJSON(value, "p");
  } catch (util::JSON::JSONException const&) {
  }
  try {
    handler->channelInfoFromChannelJSON(value);
  } catch (util::JSON::JSONException const&) {
  }
}

void asSavedModel(std::string const& text) {
  lang::Ptr<channel::ChannelModel> const model(new channel::ChannelModel(text));
  model->modelData();
  model->hasChannelOpenedBefore();
  model->getLastOpenedTimestamp();
  model->numOfNewContent();
  model->getLastUpdatedTimestamp();
  model->getLastAllContentUpdatedTimestamp();
  model->watchedVideos();
  model->hasWatchedAnyVideoBefore();
  model->hasWatchedVideoBefore("V");
  model->getWatchedVideos();
  model->getVideosContent();
  model->getAllVideos();
  model->getVideo("V");
  model->getAllChannels();
  model->getChannel("C");
  model->getNumOfVideosTillNextAds();
  model->decreaseNumOfVideosTillNextAds();

  lang::Ptr<channel::ChannelDeepLinkHandler> const handler(new channel::ChannelDeepLinkHandler(model.ptr()));
  handler->videoInfoFromUrl("app://zintutv/video/V");
  handler->channelInfoFromUrl("x://zintutv/group/G/channel/C");

  // The writers come after the getters, which should meet the members as they were saved, before
  // these calls add or replace any.
  bool firstToday = false;
  model->addWatchedVideo("V", firstToday);
  model->updateNewVideos(3, true);
  model->setLastOpenedTimestamp("1");
  model->updateVideosContent(text, "2");
  // Feeds the written text back in, so what the writers produced must also be loadable.
  channel::ChannelModel const reloaded(model->modelData());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  // The bytes are not null-terminated, so the length is passed along; zero bytes inside the input
  // stay part of the text.
  std::string const text(reinterpret_cast<char const*>(data), size);
  asLink(text);
  asVideo(text);
  asSavedModel(text);
  return 0;
}
