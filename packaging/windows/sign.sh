#!/usr/bin/env bash
# Signs Windows files in place (Authenticode, SHA-256) with osslsigncode, when
# a code-signing certificate is given through the environment:
#
#   BREVANTI_SIGN_CERT       the certificate with its private key, a PKCS#12
#                            file (.pfx or .p12)
#   BREVANTI_SIGN_PASSWORD   its password (never on a command line: it goes
#                            to osslsigncode through a pipe)
#   BREVANTI_SIGN_TIMESTAMP  optional: the URL of an RFC 3161 time-stamp
#                            server, so the signature outlives the certificate
#
#   sign.sh FILE...          exits 0 when every file is signed, 3 when no
#                            certificate is given (nothing is changed), 1 on
#                            a failure (the file is left as it was)
set -euo pipefail

[ -n "${BREVANTI_SIGN_CERT:-}" ] || exit 3
[ -r "$BREVANTI_SIGN_CERT" ] || { echo "sign: cannot read BREVANTI_SIGN_CERT ($BREVANTI_SIGN_CERT)" >&2; exit 1; }
timestamp=()
[ -n "${BREVANTI_SIGN_TIMESTAMP:-}" ] && timestamp=(-ts "$BREVANTI_SIGN_TIMESTAMP")

for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$BREVANTI_SIGN_CERT" -readpass <(printf '%s' "${BREVANTI_SIGN_PASSWORD:-}") \
      -h sha256 -n Brevanti -i "${BREVANTI_SIGN_URL:-https://brevanti.example.org}" "${timestamp[@]}" \
      -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign: could not sign $file" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
done
