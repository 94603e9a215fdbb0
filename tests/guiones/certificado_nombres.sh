#!/usr/bin/env bash
# servidores/certificado.sh for a host others reach: the certificate names
# every host name and address given (loopback names by default); a new set of
# names gets a new certificate from the same CA, so computers that trust the
# CA keep trusting the servers; the same names keep the files as they are.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
guion="$raiz/servidores/certificado.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
nombres() { openssl x509 -noout -ext subjectAltName -in "$1/servidor.pem" | tail -n +2 | tr -d ' '; }

bash "$guion" "$tmp/local"
[ "$(nombres "$tmp/local")" = "IPAddress:127.0.0.1,IPAddress:0:0:0:0:0:0:0:1,DNS:localhost" ] ||
  { echo "predeterminados: $(nombres "$tmp/local")"; exit 1; }

d="$tmp/servidor"
bash "$guion" "$d" 203.0.113.7 servidor.example
[ "$(nombres "$d")" = "IPAddress:203.0.113.7,DNS:servidor.example" ] || { echo "dados: $(nombres "$d")"; exit 1; }
cp "$d/ca.pem" "$tmp/ca-antes.pem"
cp "$d/servidor.pem" "$tmp/servidor-antes.pem"
[ "$(stat -c %a "$d/ca.key")" = 600 ] && [ "$(stat -c %a "$d/servidor.key")" = 600 ] || { echo "llaves legibles"; exit 1; }

# The same names: nothing changes.
bash "$guion" "$d" 203.0.113.7 servidor.example
cmp -s "$d/servidor.pem" "$tmp/servidor-antes.pem" || { echo "rehízo el certificado"; exit 1; }

# A new address: a new certificate, the same CA.
bash "$guion" "$d" 203.0.113.7 servidor.example 2001:db8::7
[ "$(nombres "$d")" = "IPAddress:203.0.113.7,DNS:servidor.example,IPAddress:2001:DB8:0:0:0:0:0:7" ] ||
  { echo "nueva dirección: $(nombres "$d")"; exit 1; }
cmp -s "$d/ca.pem" "$tmp/ca-antes.pem" || { echo "cambió la CA"; exit 1; }
openssl verify -CAfile "$tmp/ca-antes.pem" "$d/servidor.pem" >/dev/null || { echo "la CA de antes no lo firma"; exit 1; }

# A name that cannot be one: refused before anything is written.
set +e
bash "$guion" "$d" 'mal nombre' 2>/dev/null
rc=$?
set -e
[ "$rc" = 2 ] || { echo "nombre inválido: status $rc"; exit 1; }
cmp -s "$d/ca.pem" "$tmp/ca-antes.pem" || { echo "cambió la CA"; exit 1; }
echo ok
