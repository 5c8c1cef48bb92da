#include "vnt/storage/LocalStorage.h"

#include <exception>
#include <vector>

#include "io/AppDataFileLock.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "lang/Log.h"
#include "source/util/HexKey.h"
#include "util/AES.h"
#include "vnt/BuildSettings.h"
#include "vnt/Exception.h"

namespace vnt {
namespace storage {

namespace {

char const* const TAG = "LocalStorage";

// The 32 key bytes of every store file, from the build setting.
std::vector<unsigned char> storeKey() {
  static_assert(sizeof(VNT_LOCAL_STORE_KEY) == 65, "VNT_LOCAL_STORE_KEY must be 64 hexadecimal digits");
  return util::keyFromHex(VNT_LOCAL_STORE_KEY);
}

}  // namespace

class LocalStorageImpl {
 public:
  // Reading needs no lock; a save without it is refused (see save()).
  explicit LocalStorageImpl(std::string const& fileName)
      : m_key(storeKey()), m_fileName(fileName), m_changed(false),
        m_lock(io::FileLockAttempt::within(m_fileName, VNT_FILE_LOCK_WAIT_MS)) {}

  ~LocalStorageImpl() {
    try {
      save();
    } catch (Exception const&) {
      // A destructor cannot report it; the caller's content is lost, as documented.
    }
  }

  void load() {
    if (!io::AppDataFileSystem::exists(m_fileName)) return;
    try {
      io::AppDataInputStream in(m_fileName);
      // No save writes a file a read cannot hold: such a file is damaged, read as
      // empty and replaced by the next save, rather than refusing every load.
      if (io::AppDataFileSystem::isTooLargeToRead(m_fileName)) {
        LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Local store %s is corrupted, read as empty", m_fileName.c_str());
        return;
      }
      std::vector<unsigned char> const cipher = io::toVector(in);
      std::vector<unsigned char> plain;
      util::AES aes(m_key, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_RANDOM);
      // A file that does not decrypt (wrong length or pad count) leaves the content.
      if (aes.decrypt(cipher, plain))
        m_content.assign(plain.begin(), plain.end());
      else
        LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Local store %s is corrupted, read as empty", m_fileName.c_str());
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Local store %s could not be loaded: %s", m_fileName.c_str(), e.what());
      throw Exception("LocalStorageImpl: file could not be loaded.");
    }
  }

  void save() {
    if (!m_changed) return;
    if (!m_lock.locked()) {
      // The content may rest on a read older than another process's write.
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Local store %s not saved: %s", m_fileName.c_str(),
               m_lock.reason().c_str());
      throw Exception("LocalStorageImpl: file could not be saved.");
    }
    try {
      std::vector<unsigned char> const plain(m_content.begin(), m_content.end());
      std::vector<unsigned char> cipher;
      util::AES aes(m_key, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_RANDOM);
      aes.encrypt(plain, cipher);
      io::AppDataOutputStream out(m_fileName);
      if (!cipher.empty()) out.write(cipher.data(), static_cast<int>(cipher.size()));
      out.commit();
    } catch (std::exception const&) {
      throw Exception("LocalStorageImpl: file could not be saved.");
    }
  }

  std::vector<unsigned char> m_key;
  std::string m_content;
  std::string m_fileName;
  bool m_changed;
  // Held from before the load to after the last save, so that what the caller
  // read, changed and saved is one step for every process and object on the file.
  io::FileLockAttempt m_lock;
};

LocalStorage::LocalStorage(std::string const& fileName) : m_impl(new LocalStorageImpl(fileName)) {
  try {
    m_impl->load();
  } catch (...) {
    delete m_impl;
    throw;
  }
}

LocalStorage::~LocalStorage() { delete m_impl; }

bool LocalStorage::exists(std::string const& fileName) { return io::AppDataFileSystem::exists(fileName); }

void LocalStorage::load() { m_impl->load(); }

void LocalStorage::save() { m_impl->save(); }

std::string LocalStorage::content() const { return m_impl->m_content; }

void LocalStorage::setContent(std::string const& content) {
  m_impl->m_content = content;
  m_impl->m_changed = true;
}

}  // namespace storage
}  // namespace vnt
