// Plain downloads: GET "/files/<name>" answers the bytes stored with putFile.

#include "support/cloud/TestCloud.h"

namespace testcloud {

void installFileService(TestCloud& cloud) {
  cloud.route("GET", "/files/*", [&cloud](Request const& request) {
    std::string bytes;
    if (!cloud.getFile(request.path.substr(7), bytes)) return errorReply(404, "No such file");
    Reply reply(200, bytes);
    reply.header("Content-Type", "application/octet-stream");
    return reply;
  });
}

}  // namespace testcloud
