#!/usr/bin/env bash
# Makes a self-signed CA and a server certificate for this machine
# (127.0.0.1, ::1, localhost) in DIR, for the local directory and relay
# servers. Files: ca.pem (trust this one, e.g. BRINVEL_CA_EXTRA=DIR/ca.pem),
# servidor.pem and servidor.key (the servers' certificate and key).
# Existing files are kept while the certificate is valid for another day.
set -euo pipefail

dir=${1:?uso: certificado.sh DIR}
mkdir -p "$dir"
cd "$dir"

if [ -s ca.pem ] && [ -s servidor.pem ] && [ -s servidor.key ] &&
   openssl x509 -checkend 86400 -noout -in servidor.pem >/dev/null 2>&1 &&
   openssl verify -CAfile ca.pem servidor.pem >/dev/null 2>&1; then
  exit 0
fi

umask 077
tmp=$(mktemp -d "$dir/.certificado.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 3650 -subj "/CN=Brinvel local CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 \
  -keyout "$tmp/servidor.key" -out "$tmp/servidor.csr" -subj "/CN=localhost" 2>/dev/null

cat > "$tmp/ext.cnf" <<'FIN'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost
FIN
openssl x509 -req -in "$tmp/servidor.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
  -CAcreateserial -out "$tmp/servidor.pem" -days 825 -extfile "$tmp/ext.cnf" 2>/dev/null

chmod 644 "$tmp/ca.pem" "$tmp/servidor.pem"
# The CA's key is not needed once the server certificate is signed.
mv -f "$tmp/servidor.key" "$tmp/servidor.pem" "$tmp/ca.pem" .
