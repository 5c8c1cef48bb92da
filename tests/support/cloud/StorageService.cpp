// The cloud storage service: "/storage/1.0/state" and "/storage/1.0/states/query".

#include "support/cloud/StorageService.h"

#include <exception>

#include "support/LzmaAlone.h"
#include "support/cloud/TestCloud.h"
#include "util/BaseN.h"
#include "util/JSON.h"

namespace testcloud {

// Copies the entry into `out` under the lock, so the caller can go on using it after another
// thread rewrites or removes the key. On a miss `out` is left as it was.
bool StorageServiceState::find(std::string const& account, std::string const& key, StoredValue& out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const states = m_states.find(account);
  if (states == m_states.end()) return false;
  auto const found = states->second.find(key);
  if (found == states->second.end()) return false;
  out = found->second;
  return true;
}

// The counter is shared by all accounts and keys and rises with each write, so storing the same
// text again still changes the hash: the first write gives "h1", the next "h2", whatever their
// keys. `value` is a copy, and a hash the caller left in it is overwritten.
std::string StorageServiceState::put(std::string const& account, std::string const& key, StoredValue value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  value.hash = "h" + std::to_string(++m_counter);
  m_states[account][key] = value;
  return value.hash;
}

// An unknown account gets an empty map here, whose erase returns 0, so the answer is false as for
// an unknown key.
bool StorageServiceState::remove(std::string const& account, std::string const& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_states[account].erase(key) == 1;
}

StorageServiceState& storageService(TestCloud& cloud) { return cloud.extension<StorageServiceState>(); }

// Both steps must succeed: a Base64 exception is turned into false, and otherwise the LZMA
// decoder's own result is returned.
bool decodeStorageValue(std::string const& text, std::string& plain) {
  std::string bytes;
  try {
    bytes = util::Base64::decode(text);
  } catch (std::exception const&) {
    return false;
  }
  return testsupport::lzmaAloneDecode(bytes, plain);
}

namespace {

// The result carries its own quotes, so the replies below splice it in without adding any.
std::string quoted(std::string const& text) { return util::JSON(text).toString(false); }

// An empty string stands for every refusal, including a token whose principal is not an account;
// the handlers turn it into a 401.
std::string accountOf(TestCloud& cloud, Request const& request) {
  Principal const principal = cloud.identity().authorize(request.header("X-Access-Token"));
  return principal.kind == Principal::ACCOUNT ? principal.id : std::string();
}

}  // namespace

void installStorageService(TestCloud& cloud) {
  cloud.route("POST", "/storage/1.0/state", [&cloud](Request const& request) {
    StorageServiceState& state = storageService(cloud);
    Reply reply;
    std::string const account = accountOf(cloud, request);
    if (account.empty()) return errorReply(401, "Unauthorized");
    std::map<std::string, std::string> form = decodeForm(request.body);
    StoredValue value;
    value.value = form["value"];
    value.encoding = form["encoding"];
    // The reference stays good although form["force"] and form["hash"] may insert entries below,
    // because std::map inserts do not move existing elements.
    std::string const& key = form["key"];
    if (key.empty()) return errorReply(400, "No key");
    if (value.encoding == "SDKv1") {
      value.plain = value.value;
    } else if (value.encoding != "SDKv2" || !decodeStorageValue(value.value, value.plain)) {
      return errorReply(400, "Bad value");
    }
    StoredValue current;
    std::string const currentHash = state.find(account, key, current) ? current.hash : std::string();
    // Only the exact text "false" asks for the hash check; an absent or different "force"
    // overwrites. With the key at "h3", a non-forced write sending "h2" gets 409, while one
    // sending "h3" is stored under a new hash.
    if (form["force"] == "false" && form["hash"] != currentHash) return errorReply(409, "Conflict");
    std::string const hash = state.put(account, key, value);
    return jsonReply(200, "[{\"hash\":" + quoted(hash) + "}]");
  });

  cloud.route("GET", "/storage/1.0/state", [&cloud](Request const& request) {
    StorageServiceState& state = storageService(cloud);
    Reply reply;
    std::string const account = accountOf(cloud, request);
    if (account.empty()) return errorReply(401, "Unauthorized");
    StoredValue value;
    if (!state.find(account, decodeForm(request.query)["key"], value)) return errorReply(404, "Not found");
    return jsonReply(200, "[{\"hash\":" + quoted(value.hash) + ",\"value\":" + quoted(value.value) +
                              ",\"encoding\":" + quoted(value.encoding) + "}]");
  });

  cloud.route("POST", "/storage/1.0/states/query", [&cloud](Request const& request) {
    StorageServiceState& state = storageService(cloud);
    // The token only gates the call; the accounts that are read come from the body.
    if (accountOf(cloud, request).empty()) return errorReply(401, "Unauthorized");
    util::JSON query;
    try {
      query.parse(request.body);
      // Only the first key is looked up, however many are sent.
      std::string const key = query.getArray("keys").at(0).getString();
      std::string result;
      for (util::JSON const& id : query.getArray("accountIds")) {
        StoredValue value;
        if (!state.find(id.getString(), key, value)) continue;
        // Accounts without the key are skipped, so the comma depends on what has been written, not
        // on the position in accountIds. If none holds the key, the reply is an empty result
        // array.
        if (!result.empty()) result += ",";
        result += "{\"accountId\":" + quoted(id.getString()) + ",\"states\":[{\"value\":" + quoted(value.value) +
                  ",\"encoding\":" + quoted(value.encoding) + "}]}";
      }
      return jsonReply(200, "{\"result\":[" + result + "]}");
    } catch (std::exception const&) {
      return errorReply(400, "Bad query");
    }
  });
}

}  // namespace testcloud
