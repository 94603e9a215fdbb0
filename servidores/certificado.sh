#!/usr/bin/env bash
# Makes a private CA and a server certificate in DIR for the directory and
# relay servers:
#   certificado.sh DIR [NOMBRE_O_DIRECCION…]
# The certificate names every host name and IP address given (default:
# 127.0.0.1, ::1 and localhost, for servers on this machine). Files:
# ca.pem (what the programs trust, BRINVEL_CA_EXTRA=DIR/ca.pem), ca.key (kept,
# owner only, so a new server certificate is signed by the same CA and the
# programs keep trusting it), servidor.pem and servidor.key (the servers').
# Existing files are kept while the certificate names the same hosts, is
# signed by DIR's CA and is valid for another day.
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = --ayuda ] || [ "$1" = --help ]; then
  echo "uso: certificado.sh DIR [NOMBRE_O_DIRECCION…]  (predeterminados: 127.0.0.1 ::1 localhost)" >&2
  [ $# -ge 1 ] && exit 0
  exit 2
fi
dir=$1
shift
nombres=("$@")
[ ${#nombres[@]} -eq 0 ] && nombres=(127.0.0.1 ::1 localhost)

# subjectAltName: IP for addresses (IPv4 or IPv6), DNS for host names.
san=""
for n in "${nombres[@]}"; do
  if [[ $n =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ || $n == *:* ]]; then
    san+="${san:+,}IP:$n"
  elif [[ $n =~ ^[A-Za-z0-9*]([A-Za-z0-9.-]*[A-Za-z0-9])?$ ]]; then
    san+="${san:+,}DNS:$n"
  else
    echo "certificado.sh: nombre no válido: $n" >&2
    exit 2
  fi
done

mkdir -p "$dir"
cd "$dir"

# The names the current certificate carries, as openssl prints them.
nombres_actuales() {
  openssl x509 -noout -ext subjectAltName -in servidor.pem 2>/dev/null | tail -n +2 |
    tr ',' '\n' | sed 's/^ *//; s/^IP Address:/IP:/' | sort
}

if [ -s ca.pem ] && [ -s servidor.pem ] && [ -s servidor.key ] &&
   openssl x509 -checkend 86400 -noout -in servidor.pem >/dev/null 2>&1 &&
   openssl verify -CAfile ca.pem servidor.pem >/dev/null 2>&1; then
  # The names asked for, printed by openssl the same way (IPv6 in full form).
  tmp_comparar=$(mktemp)
  openssl req -new -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -keyout /dev/null \
    -out "$tmp_comparar" -subj /CN=x -days 1 -addext "subjectAltName=$san" 2>/dev/null
  pedidos=$(openssl x509 -noout -ext subjectAltName -in "$tmp_comparar" | tail -n +2 |
    tr ',' '\n' | sed 's/^ *//; s/^IP Address:/IP:/' | sort)
  rm -f "$tmp_comparar"
  [ "$pedidos" = "$(nombres_actuales)" ] && exit 0
fi

umask 077
tmp=$(mktemp -d "$PWD/.certificado.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The CA: DIR's own when it has one whose key is here, else a new one.
if [ -s ca.pem ] && [ -s ca.key ] &&
   [ "$(openssl x509 -noout -pubkey -in ca.pem 2>/dev/null)" = "$(openssl pkey -pubout -in ca.key 2>/dev/null)" ]; then
  cp ca.pem ca.key "$tmp/"
else
  openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 \
    -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 3650 -subj "/CN=Brinvel local CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
fi

openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 \
  -keyout "$tmp/servidor.key" -out "$tmp/servidor.csr" -subj "/CN=${nombres[0]}" 2>/dev/null

cat > "$tmp/ext.cnf" <<FIN
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$san
FIN
openssl x509 -req -in "$tmp/servidor.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
  -CAcreateserial -out "$tmp/servidor.pem" -days 825 -extfile "$tmp/ext.cnf" 2>/dev/null

chmod 644 "$tmp/ca.pem" "$tmp/servidor.pem"
mv -f "$tmp/ca.key" "$tmp/servidor.key" "$tmp/servidor.pem" "$tmp/ca.pem" .
