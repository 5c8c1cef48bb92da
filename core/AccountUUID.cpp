#include "vnt/AccountUUID.h"

#include "lang/Log.h"
#include "pf/InstallationID.h"
#include "pf/UUID.h"
#include "util/RegistryAccessor.h"

namespace vnt {

namespace {

// The account UUID this process made while the registry could not keep it (a full
// disk, a file that cannot be read): it wins over the older value the file still
// holds, which names the previous account, until a write stores it. Guarded by the
// registry's lock; never destroyed, as a worker may still ask at exit.
std::string& unsavedAccountUUID() {
  static std::string& made = *new std::string;
  return made;
}

}  // namespace

std::string getAccountUUID() {
  util::RegistryAccessor accessor;
  util::JSON& document = accessor.registry();
  std::string& unsaved = unsavedAccountUUID();
  if (!unsaved.empty()) {
    std::string const uuid = unsaved;
    document["id"]["accountUUID"] = uuid;
    if (accessor.write()) unsaved.clear();
    return uuid;
  }
  if (!document["id"]["accountUUID"].isString()) {
    // The installation id opens a nested accessor (the lock is recursive) that may
    // change the document, so the member is looked up again afterwards.
    std::string const installationId = pf::getInstallationID();
    document["id"]["accountUUID"] = installationId;
  }
  return document["id"]["accountUUID"].getString();
}

void generateNewAccountUUID() {
  util::RegistryAccessor accessor;
  std::string const uuid = pf::UUID().generateUUID();
  accessor.registry()["id"]["accountUUID"] = uuid;
  unsavedAccountUUID() = accessor.write() ? std::string() : uuid;
  LANG_LOG("ACCOUNTUUID", lang::log::PRIORITY_DEBUG, "Generating New Account UUID : %s", uuid.c_str());
}

}  // namespace vnt
