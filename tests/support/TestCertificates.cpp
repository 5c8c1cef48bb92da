/*
 * Joins the file names to VNT_TEST_CERT_DIR, which must expand to a string literal.
 */
#include "support/TestCertificates.h"

namespace testsupport {

std::string testCaFile() { return VNT_TEST_CERT_DIR "/ca.pem"; }
std::string serverCertificateFile() { return VNT_TEST_CERT_DIR "/server.pem"; }
std::string serverKeyFile() { return VNT_TEST_CERT_DIR "/server.key"; }

}  // namespace testsupport
