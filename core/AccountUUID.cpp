#include "vnt/AccountUUID.h"

#include "lang/Log.h"
#include "pf/InstallationID.h"
#include "pf/UUID.h"
#include "util/RegistryAccessor.h"

namespace vnt {

std::string getAccountUUID() {
  util::RegistryAccessor accessor;
  util::JSON& document = accessor.registry();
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
  LANG_LOG("ACCOUNTUUID", lang::log::PRIORITY_DEBUG, "Generating New Account UUID : %s", uuid.c_str());
}

}  // namespace vnt
