#include "util/RegistryAccessor.h"

#include <exception>
#include <string>
#include <vector>

#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "source/util/HexKey.h"
#include "lang/Log.h"
#include "util/AES.h"
#include "vnt/BuildSettings.h"

namespace util {

namespace {

// Created at load in this order; s_data and s_refs change only under s_mutex.
lang::Mutex s_mutex;
JSON s_data;
int s_refs = 0;
char const* const s_filename = "tarvix.registry";

// The 32 key bytes from the build setting.
std::vector<unsigned char> getKey() {
  static_assert(sizeof(VNT_REGISTRY_KEY) == 65, "VNT_REGISTRY_KEY must be 64 hexadecimal digits");
  return util::keyFromHex(VNT_REGISTRY_KEY);
}

void load() {
  s_data = JSON(std::map<std::string, JSON>());
  try {
    io::AppDataInputStream in(s_filename);
    std::vector<unsigned char> const cipher = io::toVector(in);
    std::vector<unsigned char> plain;
    AES aes(getKey(), AES::KEY_LENGTH_AUTO, AES::PAD_MODE_RANDOM);
    if (!aes.decrypt(cipher, plain)) {
      lang::log::log("", __FILE__, "RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR,
                     "Registry load failed because the file seems to be corrupted");
      return;
    }
    JSON document;
    document.parse(std::string(plain.begin(), plain.end()));
    s_data = document;
  } catch (JSON::JSONException const& e) {
    lang::log::log("", __FILE__, "RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR,
                   "Registry load failed because the file seems to be corrupted: %s", e.what());
  } catch (std::exception const&) {
    // No file (or an unreadable one): the registry starts empty and the first
    // accessor's end creates the file.
  }
}

void save() {
  try {
    std::string const text = s_data.toString(false);
    std::vector<unsigned char> const plain(text.begin(), text.end());
    std::vector<unsigned char> cipher;
    AES aes(getKey(), AES::KEY_LENGTH_AUTO, AES::PAD_MODE_RANDOM);
    aes.encrypt(plain, cipher);
    io::AppDataOutputStream out(s_filename);
    if (!cipher.empty()) out.write(cipher.data(), static_cast<int>(cipher.size()));
  } catch (std::exception const& e) {
    lang::log::log("", __FILE__, "~RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR,
                   "Registry flush failed: %s", e.what());
  }
}

}  // namespace

RegistryAccessor::RegistryAccessor() : m_lock(s_mutex) {
  if (s_refs++ > 0) return;  // nested on this thread: the document is current
  load();
}

RegistryAccessor::~RegistryAccessor() {
  save();
  --s_refs;
}

JSON& RegistryAccessor::registry() { return s_data; }

}  // namespace util
