#pragma once

// TLS material of the loopback test servers, made at build time by
// make-test-certs.sh: a test CA and a server certificate it signed for the IP
// address 127.0.0.1 only (so a client that reaches the server as "localhost"
// must refuse it).

#include <string>

namespace testsupport {

// PEM file of the test CA: give it to a client as its CA file to trust the servers.
std::string testCaFile();
// PEM files of the servers' certificate and private key.
std::string serverCertificateFile();
std::string serverKeyFile();

}  // namespace testsupport
