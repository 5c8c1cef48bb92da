#include "util/RegistryAccessor.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/AppDataFileLock.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "source/util/HexKey.h"
#include "lang/Log.h"
#include "util/AES.h"
#include "vnt/BuildSettings.h"

namespace util {

namespace {

// Created at load in this order and never destroyed: a service's worker that is
// still running at exit may open an accessor. s_data and s_refs change only under
// s_mutex.
lang::Mutex& s_mutex = *new lang::Mutex;
JSON& s_data = *new JSON;
int s_refs = 0;
char const* const s_filename = "tarvix.registry";

// The 32 key bytes from the build setting.
std::vector<unsigned char> getKey() {
  static_assert(sizeof(VNT_REGISTRY_KEY) == 65, "VNT_REGISTRY_KEY must be 64 hexadecimal digits");
  return util::keyFromHex(VNT_REGISTRY_KEY);
}

// Set when the file exists but cannot be read: writing over it would lose what it
// holds, so this process leaves it alone.
bool s_unreadable = false;

// The outermost accessor holds the file's lock from its load to its last write, so
// an accessor's read, change and write are one step for every process on the
// folder. Without the lock (it could not be had) the document is read but never
// written: it may be older than what another process is writing.
std::unique_ptr<io::AppDataFileLock>& s_fileLock = *new std::unique_ptr<io::AppDataFileLock>;
std::string& s_lockError = *new std::string;

// The compact text of the document as the file holds it (loaded or last
// written); a document that still reads the same is not written. Empty when the
// file must be replaced (it is corrupt).
std::string& s_stored = *new std::string;

// Sections that the library's components own, each an object ("ads" is left to
// its owner, which reports and replaces it itself).
char const* const s_sections[] = {"tarvix", "id", "cloud", "CirrantAvatarCreationTime", "com.velko.payment",
                                  "com.velko.wallet"};

void logError(std::string const& message) {
  lang::log::log("", __FILE__, "RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR, "%s", message.c_str());
}

// A document that is no object, or a known section that is none, would make every
// later access throw: it is logged and replaced by an empty one. Null, which a
// lookup leaves behind and a member access turns into an object, stays.
void repair(JSON& document) {
  if (document.isNull()) return;  // an empty file; the first member access makes an object
  if (!document.isObject()) {
    logError("Registry load failed because the file seems to be corrupted: the document is no object");
    document = JSON(std::map<std::string, JSON>());
    return;
  }
  for (char const* section : s_sections) {
    if (document.has(section) && !document.get(section).isObject() && !document.get(section).isNull()) {
      logError(std::string("Registry section \"") + section + "\" is no object, replaced by an empty one");
      document[section] = JSON(std::map<std::string, JSON>());
    }
  }
}

void load() {
  s_data = JSON(std::map<std::string, JSON>());
  s_stored = s_data.toString(false);  // a missing file is the empty object until changed
  std::vector<unsigned char> cipher;
  try {
    io::AppDataInputStream in(s_filename);
    cipher = io::toVector(in);
  } catch (std::exception const& e) {
    // Only a missing file means an empty registry.
    bool present = true;
    try {
      present = io::AppDataFileSystem::exists(s_filename);
    } catch (std::exception const&) {
      // Keep `present`: an answer that cannot be had is no proof of absence.
    }
    // A file larger than a read can hold is damaged, not unreadable: no document
    // this writes comes near that size. Left in place it would refuse every write
    // for good; it is replaced like a corrupt one.
    if (present && io::AppDataFileSystem::isTooLargeToRead(s_filename)) {
      s_unreadable = false;
      s_stored.clear();
      logError("Registry load failed because the file seems to be corrupted: it is too large to read");
      return;
    }
    if (present) {
      s_unreadable = true;
      logError(std::string("Registry load failed, the file cannot be read and is left as it is: ") + e.what());
    }
    return;
  }
  s_unreadable = false;
  s_stored.clear();  // until it reads: a corrupt file is replaced by the first accessor
  try {
    std::vector<unsigned char> plain;
    AES aes(getKey(), AES::KEY_LENGTH_AUTO, AES::PAD_MODE_RANDOM);
    if (!aes.decrypt(cipher, plain)) {
      lang::log::log("", __FILE__, "RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR,
                     "Registry load failed because the file seems to be corrupted");
      return;
    }
    JSON document;
    document.parse(std::string(plain.begin(), plain.end()));
    s_stored = document.toString(false);
    repair(document);
    s_data = document;
  } catch (JSON::JSONException const& e) {
    lang::log::log("", __FILE__, "RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR,
                   "Registry load failed because the file seems to be corrupted: %s", e.what());
  } catch (std::exception const& e) {
    logError(std::string("Registry load failed: ") + e.what());
  }
}

// Whether the file holds the document afterwards.
bool save() {
  if (s_unreadable) return false;  // reported when loading
  try {
    std::string const text = s_data.toString(false);
    if (text == s_stored) return true;
    if (!s_fileLock) throw std::runtime_error(s_lockError);
    std::vector<unsigned char> const plain(text.begin(), text.end());
    std::vector<unsigned char> cipher;
    AES aes(getKey(), AES::KEY_LENGTH_AUTO, AES::PAD_MODE_RANDOM);
    aes.encrypt(plain, cipher);
    io::AppDataOutputStream out(s_filename);
    if (!cipher.empty()) out.write(cipher.data(), static_cast<int>(cipher.size()));
    out.commit();
    s_stored = text;
    return true;
  } catch (std::exception const& e) {
    lang::log::log("", __FILE__, "~RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR,
                   "Registry flush failed: %s", e.what());
    return false;
  }
}

}  // namespace

RegistryAccessor::RegistryAccessor() : m_lock(s_mutex) {
  if (s_refs++ > 0) return;  // nested on this thread: the document is current
  try {
    s_fileLock.reset(new io::AppDataFileLock(s_filename));
  } catch (std::exception const& e) {
    // Reported by the first write, if any: reading needs no lock.
    s_lockError = e.what();
  }
  load();
}

RegistryAccessor::~RegistryAccessor() {
  save();
  if (--s_refs == 0) s_fileLock.reset();
}

JSON& RegistryAccessor::registry() { return s_data; }

bool RegistryAccessor::write() { return save(); }

bool RegistryAccessor::holdsFileLock() const { return s_fileLock != nullptr; }

}  // namespace util
