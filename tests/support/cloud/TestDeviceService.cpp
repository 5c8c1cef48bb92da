// Test devices and their log records: "/session/1/apps/<client id>/test_devices...".

#include "support/cloud/TestDeviceService.h"

#include <exception>

#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

void TestDeviceServiceState::addDevice(std::string const& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_devices.insert(name);
}

// Only the registration goes; uploaded bodies and records stay readable through logBodies and
// logRecords.
bool TestDeviceServiceState::removeDevice(std::string const& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_devices.erase(name) == 1;
}

bool TestDeviceServiceState::isRegistered(std::string const& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_devices.count(name) == 1;
}

// Returns a copy made under the lock, so the caller can iterate it while handlers register or
// remove devices.
std::set<std::string> TestDeviceServiceState::devices() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_devices;
}

// Does not check the registration; deviceCall does that before calling. Both lists grow under one
// lock, one entry per upload in m_bodies and one per record in m_records: uploads of 2 and 3
// records leave 2 bodies and 5 records.
void TestDeviceServiceState::addLogs(std::string const& name, std::string const& body,
                                     std::vector<TestDeviceLogRecord> const& records) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bodies[name].push_back(body);
  std::vector<TestDeviceLogRecord>& kept = m_records[name];
  kept.insert(kept.end(), records.begin(), records.end());
}

// Uses find because operator[] would insert, which a const map does not allow; a device without
// uploads gives an empty list.
std::vector<std::string> TestDeviceServiceState::logBodies(std::string const& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_bodies.find(name);
  return found == m_bodies.end() ? std::vector<std::string>() : found->second;
}

std::vector<TestDeviceLogRecord> TestDeviceServiceState::logRecords(std::string const& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_records.find(name);
  return found == m_records.end() ? std::vector<TestDeviceLogRecord>() : found->second;
}

TestDeviceServiceState& testDeviceService(TestCloud& cloud) { return cloud.extension<TestDeviceServiceState>(); }

namespace {

// On false, `records` may already hold the entries read before the bad one, so the caller must
// drop it and use only `error`.
bool readLogs(std::string const& body, std::vector<TestDeviceLogRecord>& records, std::string& error) {
  try {
    util::JSON document;
    document.parse(body);
    // Only the array itself is required: an empty "logs" passes and yields no records.
    if (!document.hasArray("logs")) {
      error = "Missing \"logs\" array";
      return false;
    }
    for (util::JSON const& entry : document.getArray("logs")) {
      if (!entry.hasString("message") || !entry.hasNumber("time") || !entry.hasString("tag") ||
          !entry.hasString("level")) {
        error = "A log record needs message, time, tag and level";
        return false;
      }
      std::string const level = entry.getString("level");
      // The comparison is case-sensitive, so "error" is refused as unknown.
      if (level != "ERROR" && level != "WARN" && level != "INFO" && level != "DEBUG" && level != "OFF") {
        error = "Unknown level " + level;
        return false;
      }
      TestDeviceLogRecord record;
      record.message = entry.getString("message");
      record.time = entry.getInt64("time");
      record.tag = entry.getString("tag");
      record.level = level;
      records.push_back(record);
    }
    return true;
  } catch (std::exception const& e) {
    error = e.what();
    return false;
  }
}

Reply registerDevice(TestCloud& cloud, Request const& request) {
  // Tests only that the token yields a valid principal and does not look at its kind, unlike the
  // storage service, which insists on an account.
  if (!cloud.identity().authorize(request.header("X-Access-Token"))) return errorReply(401, "Access token required");
  std::string name;
  try {
    util::JSON body;
    body.parse(request.body);
    // A name that is missing or not a string leaves `name` empty, so it gets the same 400 as an
    // empty one. Registering a known name again succeeds and changes nothing, since the names form
    // a set.
    if (body.hasString("name")) name = body.getString("name");
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  if (name.empty()) return errorReply(400, "Missing device name");
  testDeviceService(cloud).addDevice(name);
  return jsonReply(200, "{}");
}

// DELETE ".../test_devices/<name>" and POST ".../test_devices/<name>/logs"; `rest`
// is the path after "test_devices/", still percent-encoded.
Reply deviceCall(TestCloud& cloud, Request const& request, std::string const& rest) {
  if (!cloud.identity().authorize(request.header("X-Access-Token"))) return errorReply(401, "Access token required");
  TestDeviceServiceState& state = testDeviceService(cloud);
  if (request.method == "DELETE") {
    // The slash test comes before decoding, so "a/b" is refused while "a%2Fb" addresses the device
    // "a/b".
    if (rest.empty() || rest.find('/') != std::string::npos) return errorReply(404, "No such test device");
    if (!state.removeDevice(urlDecode(rest))) return errorReply(404, "No such test device");
    return Reply(204, "");
  }
  std::string const suffix = "/logs";
  // The size test also refuses "/logs" alone, which has no device name, and keeps the subtraction
  // from going below zero. For "pad/logs" the comparison starts at 8 - 5 = 3 and leaves "pad" as
  // the segment.
  if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
    return errorReply(404, "No such test-device method");
  std::string const segment = rest.substr(0, rest.size() - suffix.size());
  if (segment.find('/') != std::string::npos) return errorReply(404, "No such test device");
  std::string const name = urlDecode(segment);
  // Checked before the body is read, so an unregistered device gets 403 even if its logs are
  // malformed.
  if (!state.isRegistered(name)) return errorReply(403, "Not a registered test device");
  std::vector<TestDeviceLogRecord> records;
  std::string error;
  // Nothing is stored unless the whole body is accepted: one bad record rejects the upload with
  // all its good ones.
  if (!readLogs(request.body, records, error)) return errorReply(400, error);
  state.addLogs(name, request.body, records);
  return jsonReply(200, "{}");
}

}  // namespace

void installTestDeviceService(TestCloud& cloud) {
  std::string const base = "/session/1/apps/" + cloud.clientId() + "/test_devices";
  cloud.route("POST", base, [&cloud](Request const& r) { return registerDevice(cloud, r); });
  // deviceCall treats whatever is not DELETE as a log upload, so another method added here would
  // need its own branch there.
  for (char const* method : {"POST", "DELETE"}) {
    // `base` is captured by value because it is a local that is gone when requests arrive. The
    // pattern guarantees that the path starts with `base` and a slash, so base.size() + 1 is in
    // range; a path ending at that slash gives an empty `rest`.
    cloud.route(method, base + "/*", [&cloud, base](Request const& r) {
      return deviceCall(cloud, r, r.path.substr(base.size() + 1));
    });
  }
}

}  // namespace testcloud
