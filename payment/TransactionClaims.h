#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <memory>
#include <string>

namespace io {
class AppDataFileLock;
}

namespace vnt {
namespace payment {

// Which saved transactions a payment queue works on, among every queue of every
// process on the data folder: a claim is an exclusive lock on the file
// "payment-<SHA-1 of the id>.lock" (the id never becomes a path). A claim lasts
// until released or until its holder goes; a process's claims end with it,
// however it ends, so what a crashed run left is free for the next one.
//
// Claims are taken and released under a registry accessor, ordered with the
// reads and writes of the recovery record when it holds the file's lock. A
// released claim's lock file is deleted: one that another claimer opened before
// is not locked (see io::AppDataFileLock::removeFile).
//
// Host's thread only. No lock.
class TransactionClaims {
 public:
  TransactionClaims();
  ~TransactionClaims();
  TransactionClaims(TransactionClaims const&) = delete;
  TransactionClaims& operator=(TransactionClaims const&) = delete;

  // Takes the claim on `id` unless this object holds it already; false when
  // another holder has it or its lock file cannot be used (logged).
  bool claim(std::string const& id);
  bool holds(std::string const& id) const;
  // Drops the claim on `id`, if held, and deletes its lock file (at any time:
  // a lock on a removed file is never taken).
  void release(std::string const& id);

 private:
  std::map<std::string, std::unique_ptr<io::AppDataFileLock>> m_locks;
};

}  // namespace payment
}  // namespace vnt
