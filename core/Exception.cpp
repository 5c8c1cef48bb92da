#include "vnt/Exception.h"

namespace vnt {

// Out of line so that the classes have one home for their virtual tables.
Exception::~Exception() = default;
LoginInProgressException::~LoginInProgressException() = default;
VelkoLoginRequiredException::~VelkoLoginRequiredException() = default;

}  // namespace vnt
