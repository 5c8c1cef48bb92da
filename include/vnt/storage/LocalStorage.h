#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {
namespace storage {

class LocalStorageImpl;

// One encrypted file in the application data folder holding one string. The file
// is the text encrypted with AES-256-CBC (zero IV, random padding) under the
// deployment's store key, nothing else. The file is read by the constructor and
// written by the destructor once setContent was called. One thread at a time; two
// objects on one file each write their own content, the last one winning.
class LocalStorage {
 public:
  // Loads the file when it exists. A file that does not decrypt gives empty
  // content; an unreadable one throws vnt::Exception
  // "LocalStorageImpl: file could not be loaded.".
  explicit LocalStorage(std::string const& fileName);
  // Saves when the content was ever set; a failed save is lost.
  ~LocalStorage();
  LocalStorage(LocalStorage const&) = delete;
  LocalStorage& operator=(LocalStorage const&) = delete;

  static bool exists(std::string const& fileName);

  void load();
  // Writes the whole file when the content was ever set; throws vnt::Exception
  // "LocalStorageImpl: file could not be saved." on failure.
  void save();
  std::string content() const;
  // In memory only, until save() or destruction.
  void setContent(std::string const& content);

 private:
  LocalStorageImpl* m_impl;
};

}  // namespace storage
}  // namespace vnt
