#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {
namespace storage {

class LocalStorageImpl;

// One encrypted file in the application data folder holding one string. The file
// is the text encrypted with AES-256-CBC (zero IV, random padding) under the
// deployment's store key, nothing else. The object holds the file's
// io::AppDataFileLock for its whole life: the constructor takes it and reads the
// file, the destructor writes the file once setContent was called and releases
// it. So a caller that reads, changes and sets the content within one object
// makes one step of it, and another object or process on the same file waits
// (at most the lock's wait) instead of losing the change or having its own lost.
// Keep an object for one short piece of work, and never make a second one on the
// same file while one lives on the same thread: it would wait for the first.
// One thread at a time per object.
class LocalStorage {
 public:
  // Takes the file's lock and loads the file when it exists. A file that does
  // not decrypt gives empty content; an unreadable one throws vnt::Exception
  // "LocalStorageImpl: file could not be loaded.". When the lock cannot be had,
  // the file is still read but never written (see save()).
  explicit LocalStorage(std::string const& fileName);
  // Saves when the content was ever set; a failed save is lost.
  ~LocalStorage();
  LocalStorage(LocalStorage const&) = delete;
  LocalStorage& operator=(LocalStorage const&) = delete;

  static bool exists(std::string const& fileName);

  void load();
  // Writes the whole file when the content was ever set; throws vnt::Exception
  // "LocalStorageImpl: file could not be saved." on failure, and without the
  // file's lock.
  void save();
  std::string content() const;
  // In memory only, until save() or destruction.
  void setContent(std::string const& content);

 private:
  LocalStorageImpl* m_impl;
};

}  // namespace storage
}  // namespace vnt
