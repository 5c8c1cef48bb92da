#!/bin/sh
# Makes the TLS material of the loopback test servers in the given folder:
#   ca.pem      a test certificate authority (given to clients as their CA file)
#   server.pem  a server certificate for IP 127.0.0.1 only, signed by that CA
#   server.key  its private key
# Nothing here is trusted outside the tests; the CA key is thrown away.
set -eu
dir=$1
work="$dir.tmp.$$"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
openssl req -x509 $curve -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=vnt loopback test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req $curve -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out server.pem -days 3650 -extfile server.ext 2>/dev/null
mkdir -p "$dir"
mv ca.pem server.pem server.key "$dir/"
cd /
rm -rf "$work"
