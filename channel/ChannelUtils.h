#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <map>
#include <string>

#include "channel/VideoInfo.h"

namespace channel {

// Base of every sharing URL: the channel service's sharing path until the channel
// core applies "channel.sharing_url". Host's thread only (no lock).
extern std::string sharingUrl;

// Decimal text of a time (seconds since 1970), as "%ld" writes it.
std::string timeToString(int64_t time);
// Leading white space, one sign, then digits up to the first other character; 0
// without digits. Values beyond the type's range saturate at its bounds.
int64_t stringToTime(std::string const& text);
int stringToInt(std::string const& text);
// Both times on the same calendar day of the local time zone; false when either
// cannot be converted to local time.
bool isTheSameDay(int64_t a, int64_t b);

// What follows the first "/" behind the only "://" (query and fragment
// included); empty when the URL has no or several "://", or no "/" behind it.
std::string pathFromUrl(std::string const& url);
// A video's sharing URL from sharingUrl: the service's own sharing address takes
// the id alone; otherwise the link path, or "channels/<category>/<id>", or the id.
std::string generateSharingUrl(std::string const& path, std::string const& category, std::string const& videoId);
// Before playback: takes the tracking query from the video URL's query (when it
// has exactly one "?"), makes sure it names the id, and appends `extraQuery` to
// the video URL.
void updateVideoInfo(VideoInfo& video, std::string const& extraQuery);
// For a URL with exactly one "?": `query` becomes the text after it and every
// "key=value" piece of it sets params[key]; nothing is decoded. Otherwise nothing
// changes.
void parseVideoUrl(std::string const& url, std::string& query, std::map<std::string, std::string>& params);
// The text between the first `prefix` and the last `endChar` of the message;
// empty when either is missing or the end comes before the prefix ends.
std::string parseMessage(std::string const& message, std::string const& prefix, char endChar);
// Replaces every `from` by `to`, never searching inside an inserted `to`. An
// empty `from` changes nothing.
void replaceAllSubStrings(std::string& text, std::string const& from, std::string const& to);

}  // namespace channel
