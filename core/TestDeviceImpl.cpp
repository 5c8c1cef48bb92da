/*
 * Registers and unregisters test devices over HTTP, derives a short device name and passes
 * formatted messages to the server logger. Impl runs each blocking exchange on a worker and posts
 * its result back to the host's thread. The format buffer and the cached device id are shared by
 * the whole process, each under its own mutex.
 */
#include "core/TestDeviceImpl.h"

#include <cstdarg>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "core/ServerLogger.h"
#include "core/crypto/CRC32.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "lang/Printf.h"
#include "lang/System.h"
#include "util/BaseN.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"
#include "vnt/UniqueDeviceIdentifier.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

char const* const TAG = "Pellory";

std::string testDevicesMethod(IdentityBase& identity) {
  return "apps/" + Utils::pathSegment(identity.getClientId()) + "/test_devices";
}


// The formatting buffer of serverLog: grown on demand, never shrunk.
lang::Mutex s_tmpBufMutex;
// Guarded by s_tmpBufMutex; the text must be copied out before the lock is released.
std::vector<char> s_tmpBuffer(512, '\0');

std::mutex s_deviceIdMutex;
std::string s_deviceId;

}  // namespace

namespace pellory {

// Turning an exception into false lets Impl::start reach its post, so the callback hears of the
// failure too.
bool register_device(IdentityBase& identity, std::string const& name) {
  try {
    std::map<std::string, util::JSON> body;
    body["name"] = name;
    ServiceRequest request("session", "1", testDevicesMethod(identity));
    request << JsonBody(util::JSON(body));
    HttpCloudClient().post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Register %s device failed - %s", name.c_str(), e.what());
    return false;
  }
}

bool unregister_device(IdentityBase& identity, std::string const& name) {
  try {
    // An empty name would address the collection itself.
    if (name.empty()) throw Exception("empty device name");
    ServiceRequest request("session", "1", testDevicesMethod(identity) + "/" + Utils::pathSegment(name));
    HttpCloudClient().del(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "UnRegister %s device failed - %s", name.c_str(), e.what());
    return false;
  }
}

// Four bytes fill 32 bits and six Base64 characters hold 36, so the cut loses nothing of the CRC.
// A CRC of 0x12345678 becomes the bytes 78 56 34 12 and then "eFY0Eg".
std::string convert_to_short_code(std::string const& text) {
  unsigned int const crc = CRC32::get(text);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return util::Base64::encode(bytes).substr(0, 6);
}

}  // namespace pellory

TestDevice::Impl::Impl(IdentityBase* identity)
    : m_identity(identity), m_workers(ServiceWorkers::JOINED, "TestDevice") {}

// Must come before the members go: running tasks still use m_identity and m_workers. A result not
// yet delivered by then is dropped, so its callback never runs.
TestDevice::Impl::~Impl() { m_workers.stop(); }

void TestDevice::Impl::registerDevice(std::string const& name, std::function<void(bool)> const& callback) {
  start(&pellory::register_device, name, callback);
}

void TestDevice::Impl::unregisterDevice(std::string const& name, std::function<void(bool)> const& callback) {
  start(&pellory::unregister_device, name, callback);
}

void TestDevice::Impl::start(bool (*exchange)(IdentityBase&, std::string const&), std::string const& name,
                             std::function<void(bool)> const& callback) {
  // Name and callback are captured by value because the task outlives this call.
  m_workers.start([this, exchange, name, callback] {
    bool const result = exchange(*m_identity, name);
    m_workers.post([result, callback] { callback(result); });
  });
}

int64_t TestDevice::Impl::getTimestamp() {
  // Set by the first call only, so later changes of the wall clock do not shift the timestamps.
  // With a wall clock of 1000 s and a monotonic reading of 5000 ms the baseline is 995000; at a
  // reading of 8000 the result is 1003000.
  static int64_t const s_baseline =
      static_cast<int64_t>(std::time(nullptr)) * 1000 - lang::System::currentTimeMillis();
  return lang::System::currentTimeMillis() + s_baseline;
}

std::string TestDevice::getDeviceName() {
  std::string deviceId;
  {
    // Held during the lookup as well, so concurrent first callers wait for one answer instead of
    // each asking.
    std::lock_guard<std::mutex> lock(s_deviceIdMutex);
    // An empty answer is asked for again on the next call.
    if (s_deviceId.empty()) s_deviceId = UniqueDeviceIdentifier::getIdentifier();
    deviceId = s_deviceId;
  }
  return pellory::convert_to_short_code(deviceId);
}

void TestDevice::serverLog(std::string const& tag, LogLevel level, char const* format, ...) {
  std::string message;
  {
    lang::Mutex::Lock lock(s_tmpBufMutex);
    va_list args;
    va_start(args, format);
    int length = lang::vsnprintf(s_tmpBuffer.data(), static_cast<int>(s_tmpBuffer.size()), format, args);
    va_end(args);
    // The length excludes the terminator: 511 characters fit the initial 512 bytes, while 512 need
    // a buffer of 513 and a second pass.
    if (length >= 0 && static_cast<size_t>(length) + 1 > s_tmpBuffer.size()) {
      s_tmpBuffer.resize(static_cast<size_t>(length) + 1);
      // The first pass used up the argument list, so it is started anew.
      va_start(args, format);
      length = lang::vsnprintf(s_tmpBuffer.data(), static_cast<int>(s_tmpBuffer.size()), format, args);
      va_end(args);
    }
    message = length < 0 ? std::string("encoding error") : std::string(s_tmpBuffer.data(), static_cast<size_t>(length));
  }

  // Reached after the buffer lock is released, so the logger never runs under it.
  ServerLogger* logger = ServerLogger::getInstance(nullptr);
  if (!logger->isEnabled()) return;
  lang::log::Event record;
  record.timestamp = Impl::getTimestamp();
  record.file = nullptr;
  record.function = nullptr;
  record.line = 0;
  record.priority = level;
  record.message = message;
  record.tag = tag;
  logger->onLogEvent(record);
}

}  // namespace vnt
