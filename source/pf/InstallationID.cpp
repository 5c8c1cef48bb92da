#include "pf/InstallationID.h"

#include "pf/UUID.h"
#include "util/RegistryAccessor.h"

namespace pf {

std::string getInstallationID() {
  // The accessor's lock makes reading, making and storing the id one step for
  // every registry user; its end writes the file.
  util::RegistryAccessor accessor;
  util::JSON& id = accessor.registry()["tarvix"]["installationID"];
  if (!id.isString()) {
    // The id this process made before, when the file could not keep it (a full
    // disk, a file that cannot be read): the installation keeps one id, and the
    // next write that succeeds stores it. Guarded by the accessor's lock; never
    // destroyed, as a worker may still ask at exit.
    static std::string& made = *new std::string;
    if (made.empty()) made = UUID().generateUUID();
    id = made;
  }
  return id.getString();
}

}  // namespace pf
