#!/bin/sh
# Makes a throw-away certificate authority and two server certificates in
# the given folder, for the TLS tests of the COP link:
#   ca.pem                        the authority (point SSL_CERT_FILE at it)
#   server.pem, server.key        for 127.0.0.1
#   wrong.pem, wrong.key          for another name (autre.invalid)
# Keys are EC P-256, valid two days.
set -eu
dir=$1
cd "$dir"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days 2 -subj "/CN=Brelmor essai AC" 2>/dev/null
for name in server wrong; do
  if [ "$name" = server ]; then san="IP:127.0.0.1"; cn="127.0.0.1"; else san="DNS:autre.invalid"; cn="autre.invalid"; fi
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$san" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
    -out "$name.pem" -days 2 -extfile "$name.ext" 2>/dev/null
done
