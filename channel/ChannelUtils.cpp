/*
 * Text, time and URL helpers for the channel: number reading that saturates, a calendar-day
 * comparison, and plain string searches that build, split and extend video and sharing addresses.
 * Nothing is percent-decoded, and text of the wrong shape gives an empty result or leaves the
 * outputs as they were. updateVideoInfo builds on parseVideoUrl, and generateSharingUrl reads the
 * changeable global base at each call.
 */
#include "channel/ChannelUtils.h"

#include <limits>
#include <vector>

#include "channel/ChannelClock.h"
#include "lang/String.h"
#include "vnt/BuildSettings.h"

namespace channel {

std::string sharingUrl = "https://" VNT_CHANNEL_SERVICE_HOST "/channel/1.2/social/metadata/";

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads like strtol, saturating at [lowest, highest].
template <class T>
T readDecimal(std::string const& text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  T value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int const digit = text[i] - '0';
    if (negative) {
      // Negative values are built downwards and tested before multiplying, because signed overflow
      // is undefined. With a 32-bit int at -214748364, the digit 8 gives exactly the minimum,
      // while 9 returns the minimum here.
      if (value < (std::numeric_limits<T>::min() + digit) / 10) return std::numeric_limits<T>::min();
      value = value * 10 - digit;
    } else {
      if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::numeric_limits<T>::max();
      value = value * 10 + digit;
    }
  }
  return value;
}

bool contains(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string timeToString(int64_t time) { return lang::string::to_string(static_cast<long long>(time)); }

int64_t stringToTime(std::string const& text) { return readDecimal<int64_t>(text); }

int stringToInt(std::string const& text) { return readDecimal<int>(text); }

bool isTheSameDay(int64_t a, int64_t b) {
  int yearA, monthA, dayA, yearB, monthB, dayB;
  if (!localDate(a, yearA, monthA, dayA) || !localDate(b, yearB, monthB, dayB)) return false;
  return dayA == dayB && monthA == monthB && yearA == yearB;
}

std::string pathFromUrl(std::string const& url) {
  std::vector<std::string> const pieces = lang::string::split(url, "://");
  if (pieces.size() != 2) return std::string();
  size_t const slash = pieces[1].find('/');
  if (slash == std::string::npos) return std::string();
  return pieces[1].substr(slash + 1);
}

std::string generateSharingUrl(std::string const& path, std::string const& category, std::string const& videoId) {
  std::string const& base = sharingUrl;
  // With the service's own base, path and category are ignored. With another base and no path,
  // category "news" and id "42" append "channels/news/42".
  if (contains(base, VNT_CHANNEL_SERVICE_HOST "/channel") && contains(base, "social/metadata")) return base + videoId;
  if (!path.empty()) return base + path;
  if (category.empty()) return base + videoId;
  return base + "channels/" + category + "/" + videoId;
}

void updateVideoInfo(VideoInfo& video, std::string const& extraQuery) {
  std::map<std::string, std::string> scratch;
  // Must run before extraQuery is appended, or those parameters would enter the tracking query.
  // "v.mp4?id=5" with extra "a=1" gives the tracking query "id=5" and the URL "v.mp4?id=5&a=1".
  parseVideoUrl(video.videoUrl, video.trackingQuery, scratch);
  if (video.trackingQuery.empty())
    video.trackingQuery = "id=" + video.id;
  else if (!contains(video.trackingQuery, "id="))
    video.trackingQuery += "&id=" + video.id;
  video.videoUrl += (contains(video.videoUrl, "?") ? "&" : "?") + extraQuery;
}

void parseVideoUrl(std::string const& url, std::string& query, std::map<std::string, std::string>& params) {
  std::vector<std::string> const pieces = lang::string::split(url, "?");
  if (pieces.size() != 2) return;
  query = pieces[1];
  for (std::string const& pair : lang::string::split(query, "&")) {
    std::vector<std::string> const parts = lang::string::split(pair, "=");
    // A repeated key keeps its last value.
    if (parts.size() == 2) params[parts[0]] = parts[1];
  }
}

std::string parseMessage(std::string const& message, std::string const& prefix, char endChar) {
  size_t const found = message.find(prefix);
  if (found == std::string::npos) return std::string();
  size_t const start = found + prefix.size();
  // Searching from the end lets the wanted text contain endChar itself.
  size_t const end = message.rfind(endChar);
  if (end == std::string::npos || end < start) return std::string();
  return message.substr(start, end - start);
}

void replaceAllSubStrings(std::string& text, std::string const& from, std::string const& to) {
  if (from.empty()) return;
  size_t position = 0;
  while ((position = text.find(from, position)) != std::string::npos) {
    text.replace(position, from.size(), to);
    // Stepping over the inserted text also ends the loop when `to` contains `from`, as in
    // replacing "a" by "aa".
    position += to.size();
  }
}

}  // namespace channel
