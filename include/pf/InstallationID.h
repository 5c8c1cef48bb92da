#pragma once

#include <string>

namespace pf {

// The identifier of this installation: a UUID text made on first use and kept in
// the registry under "tarvix"."installationID". A stored value that is not a
// string is replaced by a new one. Safe on any thread, also while the caller
// holds a registry accessor. Throws util::JSON::BadType when the registry's
// "tarvix" member is neither null nor an object.
std::string getInstallationID();

}  // namespace pf
