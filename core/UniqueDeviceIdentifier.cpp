/*
 * Returns the device ID hash from a pf::DeviceID built on each call.
 */
#include "vnt/UniqueDeviceIdentifier.h"

#include "pf/DeviceID.h"

namespace vnt {

std::string UniqueDeviceIdentifier::getIdentifier() { return pf::DeviceID().getDeviceIDHash(); }

}  // namespace vnt
