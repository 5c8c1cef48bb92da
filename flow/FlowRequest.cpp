/*
 * Percent-encodes a flow id through Utils::URLEncode for router request paths.
 */
#include "flow/FlowRequest.h"

#include "vnt/Utils.h"

namespace vnt {

std::string flowSegment(std::string const& flowId) { return Utils::URLEncode(flowId); }

}  // namespace vnt
