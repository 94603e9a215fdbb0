#!/usr/bin/env bash
# Makes a private CA and a server certificate for this machine's loopback
# (127.0.0.1, ::1, localhost), for running the servers locally and for tests.
#   bash servidores/certificado.sh DIR
# Writes DIR/ca.pem (give it to the program as BRINVEL_CA_EXTRA),
# DIR/servidor.pem and DIR/servidor.key (the servers' --certificado, --llave).
# Existing files are kept.
set -euo pipefail
dir=${1:?uso: certificado.sh DIR}
mkdir -p "$dir"
cd "$dir"
[ -s ca.pem ] && [ -s servidor.pem ] && [ -s servidor.key ] && exit 0

umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Brinvel CA local" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -keyout servidor.key -out servidor.csr -subj "/CN=localhost" 2>/dev/null
cat > servidor.ext <<'FIN'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost
FIN
openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out servidor.pem -days 825 -extfile servidor.ext 2>/dev/null
rm -f servidor.csr servidor.ext ca.srl
chmod 644 ca.pem servidor.pem
