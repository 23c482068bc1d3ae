#!/usr/bin/env bash
# Signs Windows files in place (Authenticode, SHA-256) with osslsigncode, with
# an RFC 3161 time stamp, when a signing key is given through the environment.
# The key is either
#
#   on a PKCS#11 token or in a cloud HSM (publicly trusted code-signing keys
#   are issued only on such hardware since June 2023): a USB token or smart
#   card through its PKCS#11 library (e.g. OpenSC's opensc-pkcs11.so), a
#   cloud key through its provider's PKCS#11 library (e.g. Google Cloud KMS's
#   libkmsp11.so, AWS CloudHSM's libcloudhsm_pkcs11.so)
#     BREVANTI_SIGN_PKCS11_MODULE  the PKCS#11 library
#     BREVANTI_SIGN_KEY            the private key's PKCS#11 URI, e.g.
#                                  pkcs11:token=MyToken;object=codesign;type=private
#     BREVANTI_SIGN_CERTS          the certificate and its chain (PEM), a file;
#                                  or instead
#     BREVANTI_SIGN_PKCS11_CERT    the certificate's PKCS#11 URI on the token
#     BREVANTI_SIGN_PKCS11_ENGINE  optional: the OpenSSL engine that loads the
#                                  library (default: libp11's pkcs11 engine)
#
#   or an exportable PKCS#12 file (.pfx or .p12), as older certificates and
#   a company's own certificate authority hand them out
#     BREVANTI_SIGN_CERT           the file, with the certificate and its key
#
# and for both
#   BREVANTI_SIGN_PASSWORD   the PKCS#12 file's password or the token's PIN
#                            (never on a command line: it goes to osslsigncode
#                            through a pipe); a token that asks by itself
#                            (a PIN pad, a cloud login) needs none
#   BREVANTI_SIGN_TIMESTAMP  the URL of an RFC 3161 time-stamp server, or
#                            several separated by spaces, tried in turn. A
#                            signature without a time stamp stops being valid
#                            when the certificate expires (one to three
#                            years), so signing without one is refused ...
#   BREVANTI_SIGN_TEST=1     ... unless this says the signature is a test
#   BREVANTI_SIGN_URL        the address shown with the signature
#
#   sign.sh FILE...          exits 0 when every file is signed, 3 when no
#                            key is given (nothing is changed), 1 on a
#                            failure or a refusal (every file not yet signed
#                            is left as it was)
set -euo pipefail

fail() { echo "sign: $*" >&2; exit 1; }

key=()
if [ -n "${BREVANTI_SIGN_PKCS11_MODULE:-}" ]; then
  [ -z "${BREVANTI_SIGN_CERT:-}" ] \
    || fail "both BREVANTI_SIGN_CERT and BREVANTI_SIGN_PKCS11_MODULE are given: say which key signs"
  [ -r "$BREVANTI_SIGN_PKCS11_MODULE" ] \
    || fail "cannot read BREVANTI_SIGN_PKCS11_MODULE ($BREVANTI_SIGN_PKCS11_MODULE)"
  [ -n "${BREVANTI_SIGN_KEY:-}" ] || fail "BREVANTI_SIGN_KEY (the key's pkcs11: URI on the token) is not given"
  key=(-pkcs11module "$BREVANTI_SIGN_PKCS11_MODULE" -key "$BREVANTI_SIGN_KEY")
  [ -z "${BREVANTI_SIGN_PKCS11_ENGINE:-}" ] || key=(-pkcs11engine "$BREVANTI_SIGN_PKCS11_ENGINE" "${key[@]}")
  if [ -n "${BREVANTI_SIGN_CERTS:-}" ]; then
    [ -r "$BREVANTI_SIGN_CERTS" ] || fail "cannot read BREVANTI_SIGN_CERTS ($BREVANTI_SIGN_CERTS)"
    key+=(-certs "$BREVANTI_SIGN_CERTS")
  elif [ -n "${BREVANTI_SIGN_PKCS11_CERT:-}" ]; then
    key+=(-pkcs11cert "$BREVANTI_SIGN_PKCS11_CERT")
  else
    fail "neither BREVANTI_SIGN_CERTS (a file) nor BREVANTI_SIGN_PKCS11_CERT (on the token) gives the certificate"
  fi
elif [ -n "${BREVANTI_SIGN_CERT:-}" ]; then
  [ -r "$BREVANTI_SIGN_CERT" ] || fail "cannot read BREVANTI_SIGN_CERT ($BREVANTI_SIGN_CERT)"
  key=(-pkcs12 "$BREVANTI_SIGN_CERT")
else
  exit 3
fi

timestamp=()
for url in ${BREVANTI_SIGN_TIMESTAMP:-}; do
  timestamp+=(-ts "$url")
done
if [ ${#timestamp[@]} -eq 0 ]; then
  [ "${BREVANTI_SIGN_TEST:-0}" = 1 ] \
    || fail "no BREVANTI_SIGN_TIMESTAMP (an RFC 3161 time-stamp server): without a time stamp the signature dies" \
         "with the certificate; BREVANTI_SIGN_TEST=1 signs without one, for a test only"
  echo "sign: a test signature without a time stamp (BREVANTI_SIGN_TEST=1), not for a release" >&2
fi

info=()
[ -z "${BREVANTI_SIGN_URL:-}" ] || info=(-i "$BREVANTI_SIGN_URL")
# A PKCS#12 file without a password has an empty one; a token asking for its
# PIN by itself gets none at all.
run() {
  if [ "${BREVANTI_SIGN_PASSWORD+set}" ] || [ -n "${BREVANTI_SIGN_CERT:-}" ]; then
    osslsigncode sign "$@" -readpass <(printf '%s' "${BREVANTI_SIGN_PASSWORD:-}")
  else
    osslsigncode sign "$@"
  fi
}

for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! run "${key[@]}" -h sha256 -n Brevanti "${info[@]}" "${timestamp[@]}" -in "$file" -out "$signed" \
      >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "could not sign $file"
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
done
