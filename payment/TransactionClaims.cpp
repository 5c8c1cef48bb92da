#include "payment/TransactionClaims.h"

#include <exception>

#include "io/AppDataFileLock.h"
#include "lang/Log.h"
#include "util/SHA1.h"

namespace vnt {
namespace payment {

namespace {

char const* const TAG = "PaymentQueue";

std::string lockName(std::string const& id) { return "payment-" + util::SHA1::hash(id); }

}  // namespace

TransactionClaims::TransactionClaims() = default;

TransactionClaims::~TransactionClaims() = default;

bool TransactionClaims::claim(std::string const& id) {
  if (holds(id)) return true;
  try {
    std::unique_ptr<io::AppDataFileLock> lock = io::AppDataFileLock::tryLock(lockName(id));
    if (!lock) return false;
    m_locks[id] = std::move(lock);
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Cannot claim transaction %s: %s", id.c_str(), e.what());
    return false;
  }
}

bool TransactionClaims::holds(std::string const& id) const { return m_locks.count(id) != 0; }

void TransactionClaims::release(std::string const& id) {
  auto const found = m_locks.find(id);
  if (found == m_locks.end()) return;
  // Even without the registry file's lock: a claimer that opened the file
  // before it went takes the lock of the file made anew, not of this one.
  found->second->removeFile();
  m_locks.erase(found);
}

}  // namespace payment
}  // namespace vnt
