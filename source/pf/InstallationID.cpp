#include "pf/InstallationID.h"

#include "pf/UUID.h"
#include "util/RegistryAccessor.h"

namespace pf {

std::string getInstallationID() {
  // The accessor's lock makes reading, making and storing the id one step for
  // every registry user; its end writes the file.
  util::RegistryAccessor accessor;
  util::JSON& id = accessor.registry()["tarvix"]["installationID"];
  if (!id.isString()) id = UUID().generateUUID();
  return id.getString();
}

}  // namespace pf
