/*
 * Turns storage reply bodies into hashes, values and encodings. The static readers do their
 * parsing inside a lambda passed to readReply, which settles what a caller sees on failure. Those
 * that expect one element share singleElement, while toAccountValueMap walks the accounts under
 * "result" itself. parse() stands apart, with its own catch and no explicit status.
 */
#include "storage/StorageJsonParser.h"

#include "util/JSON.h"
#include "vnt/Exception.h"

namespace vnt {

namespace {

char const* const HASH_PROPERTY = "hash";
char const* const KEY_PROPERTY = "key";
char const* const VALUE_PROPERTY = "value";

int const UNREADABLE = -2;
char const* const INVALID_RESPONSE = "StorageJsonParser: Invalid JSON response.";

// The one element of a write or read reply.
util::JSON singleElement(std::string const& body) {
  util::JSON document;
  document.parse(body);
  std::vector<util::JSON> const& elements = document.getArray();
  // Rejects an empty array as well as one of two or more, so elements[0] below exists.
  if (elements.size() != 1) throw Exception(INVALID_RESPONSE, UNREADABLE);
  // Returned by value, since the parsed document ends with this function.
  return elements[0];
}

std::string encodingOf(util::JSON const& element) {
  return element.hasString("encoding") ? element.getString("encoding") : std::string();
}

// Runs `read`, turning every JSON error into the unreadable-reply exception.
template <class Read>
auto readReply(Read read) -> decltype(read()) {
  try {
    // Parsing and field lookups both happen in here, so an error from either is caught. The return
    // type follows the lambda, which lets one template serve string, pair and map.
    return read();
  } catch (util::JSON::JSONException const& e) {
    throw Exception(e.what(), UNREADABLE);
  }
}

}  // namespace

std::string StorageJsonParser::toHash(std::string const& body) {
  return readReply([&body] { return singleElement(body).getString(HASH_PROPERTY); });
}

std::string StorageJsonParser::toUploadMode(std::string const& body) {
  return readReply([&body] { return encodingOf(singleElement(body)); });
}

std::pair<std::string, std::string> StorageJsonParser::toHashValuePair(std::string const& body) {
  return readReply([&body] {
    util::JSON const element = singleElement(body);
    std::string hash = element.getString(HASH_PROPERTY);
    return std::make_pair(hash, element.getString(VALUE_PROPERTY));
  });
}

std::map<std::string, StorageJsonParser::StorageValueUploadMode> StorageJsonParser::toAccountValueMap(
    std::string const& body) {
  return readReply([&body] {
    util::JSON document;
    document.parse(body);
    std::map<std::string, StorageValueUploadMode> result;
    for (util::JSON const& account : document.getArray("result")) {
      std::vector<util::JSON> const& states = account.getArray("states");
      // One account with no state or several fails the whole reply, not just that account.
      if (states.size() != 1) throw Exception(INVALID_RESPONSE, UNREADABLE);
      StorageValueUploadMode entry;
      entry.uploadMode = encodingOf(states[0]);
      entry.value = states[0].getString(VALUE_PROPERTY);
      // insert leaves an existing entry alone, where operator[] would overwrite it.
      result.insert(std::make_pair(account.getString("accountId"), entry));
    }
    return result;
  });
}

std::vector<StorageJsonParser::StorageObjects> StorageJsonParser::parse(std::string const& body) const {
  try {
    util::JSON document;
    document.parse(body);
    std::vector<StorageObjects> result;
    for (util::JSON const& element : document.getArray()) {
      StorageObjects object;
      object.hash = element.getString(HASH_PROPERTY);
      object.key = element.getString(KEY_PROPERTY);
      if (element.hasString(VALUE_PROPERTY)) object.value = element.getString(VALUE_PROPERTY);
      result.push_back(object);
    }
    return result;
  } catch (util::JSON::JSONException const&) {
    // The vector built so far is lost with the throw, so a caller gets all elements or none.
    throw Exception("JSON parse error when parsing storage");
  }
}

}  // namespace vnt
