#!/usr/bin/env bash
# packaging/windows/sign.sh with code-signing keys made on the spot, one in a
# PKCS#12 file and one on a PKCS#11 token (SoftHSM2, which stands for a USB
# token or a cloud HSM), and a time-stamp server of its own
# (tsa_server.py): brevanti.exe's stand-in and a small MSI come out with
# signatures and time stamps that osslsigncode verifies against those
# certificates. Without a key nothing is changed; without a time stamp, with
# a wrong password or PIN, an unreachable time-stamp server or two keys at
# once, it refuses and leaves the files as they were.
#
#   sign_test.sh SIGN_SH SAMPLE_EXE WORK_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sign=$(realpath "$1") sample=$(realpath "$2") work=$3
failed=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }

softhsm=/usr/lib/softhsm/libsofthsm2.so
for needed in softhsm2-util "$softhsm" /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so; do
  [ -e "$needed" ] || command -v "$needed" >/dev/null \
    || { echo "FAIL $needed is missing (scripts/deps windows installs softhsm2 and libengine-pkcs11-openssl)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/msi" "$work/tokens"
cd "$work"
certificate() {  # certificate NAME SUBJECT EXTENDED_KEY_USAGE
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=$3" \
    -keyout "$1-key.pem" -out "$1-cert.pem" 2>/dev/null
}
certificate file "Brevanti test signer" codeSigning
certificate token "Brevanti token signer" codeSigning
certificate tsa "Brevanti test time stamps" critical,timeStamping
openssl pkcs12 -export -inkey file-key.pem -in file-cert.pem -passout pass:'s3cret pass' -out cert.pfx

# The token: its key imported, its certificate kept beside it, as a cloud
# key's certificate is.
export SOFTHSM2_CONF=$PWD/softhsm2.conf
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$PWD" >softhsm2.conf
softhsm2-util --init-token --free --label brevanti-test --pin 4711 --so-pin 0815 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in token-key.pem -out token-key8.pem
softhsm2-util --import token-key8.pem --token brevanti-test --label codesign --id 01 --pin 4711 >/dev/null
token_key='pkcs11:token=brevanti-test;object=codesign;type=private'

cat >tsa.cnf <<EOF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $PWD/tsa-serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
echo 01 >tsa-serial
coproc TSA { exec python3 "$here/tsa_server.py" "$PWD/tsa.cnf" "$PWD/tsa-key.pem" "$PWD/tsa-cert.pem"; }
tsa_pid=$TSA_PID
trap 'kill $tsa_pid 2>/dev/null' EXIT
read -r -t 10 port <&"${TSA[0]}" || { echo "FAIL the time-stamp server did not start"; exit 1; }
tsa_url=http://127.0.0.1:$port
# A port nothing listens on: the server of a moment ago, closed.
dead_url=http://127.0.0.1:$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

cp "$sample" program.orig
echo test >msi/readme.txt
cat >msi/small.wxs <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Signing test" Language="1033" Version="1.0.0" Manufacturer="Brevanti tests"
           UpgradeCode="3f2c9e0a-7d51-4b8e-a6c4-1e9b0d2f5a73">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="t.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="SigningTest">
          <Component Id="C" Guid="0b7e4d2a-93c1-4f6e-8a5d-2c1b7e9f4a60" Win64="yes">
            <File Id="F" Name="readme.txt" Source="readme.txt" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="All" Level="1"><ComponentRef Id="C"/></Feature>
  </Product>
</Wix>
WXS
(cd msi && wixl -a x64 -o ../installer.orig small.wxs) || { echo "FAIL wixl"; exit 1; }
fresh() { cp program.orig program.exe; cp installer.orig installer.msi; }
verify() {  # verify FILE SIGNER_CERT: the output in FILE.verify
  osslsigncode verify -CAfile "$2" -TSA-CAfile tsa-cert.pem -in "$1" >"$1.verify" 2>&1
}
unchanged() { cmp -s program.exe program.orig && cmp -s installer.msi installer.orig; }
no_key=(env -u BREVANTI_SIGN_CERT -u BREVANTI_SIGN_PKCS11_MODULE -u BREVANTI_SIGN_TIMESTAMP -u BREVANTI_SIGN_TEST)
with_file=("${no_key[@]}" BREVANTI_SIGN_CERT=cert.pfx BREVANTI_SIGN_PASSWORD='s3cret pass')
with_token=("${no_key[@]}" BREVANTI_SIGN_PKCS11_MODULE=$softhsm BREVANTI_SIGN_KEY="$token_key"
  BREVANTI_SIGN_CERTS=token-cert.pem BREVANTI_SIGN_PASSWORD=4711)

fresh
check "an unsigned program fails verification" '! verify program.exe file-cert.pem'

"${no_key[@]}" "$sign" program.exe; status=$?
check "without a key: exit 3 ($status), nothing signed" '[ $status -eq 3 ] && unchanged'

# What is refused: (name, the environment's additions, a word the refusal says).
refusals=(
  "a PKCS#12 file without a time-stamp server|with_file||BREVANTI_SIGN_TIMESTAMP"
  "a token without a time-stamp server|with_token||BREVANTI_SIGN_TIMESTAMP"
  "a wrong password|with_file|BREVANTI_SIGN_PASSWORD=wrong BREVANTI_SIGN_TIMESTAMP=$tsa_url|could not sign"
  "a wrong PIN|with_token|BREVANTI_SIGN_PASSWORD=1234 BREVANTI_SIGN_TIMESTAMP=$tsa_url|could not sign"
  "a time-stamp server that does not answer|with_file|BREVANTI_SIGN_TIMESTAMP=$dead_url|could not sign"
  "a key not on the token|with_token|BREVANTI_SIGN_KEY=pkcs11:token=brevanti-test;object=other BREVANTI_SIGN_TIMESTAMP=$tsa_url|could not sign"
  "a token without its certificate|with_token|BREVANTI_SIGN_CERTS= BREVANTI_SIGN_TIMESTAMP=$tsa_url|certificate"
  "a token without the key's URI|with_token|BREVANTI_SIGN_KEY= BREVANTI_SIGN_TIMESTAMP=$tsa_url|BREVANTI_SIGN_KEY"
  "a PKCS#12 file and a token at once|with_token|BREVANTI_SIGN_CERT=cert.pfx BREVANTI_SIGN_TIMESTAMP=$tsa_url|say which"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name base extra word <<<"$row"
  fresh
  declare -n base_env=$base
  # shellcheck disable=SC2086
  "${base_env[@]}" $extra "$sign" program.exe installer.msi 2>refusal.log; status=$?
  unset -n base_env
  check "$name: exit 1 ($status), both files as they were, says '$word'" \
    '[ $status -eq 1 ] && unchanged && grep -q -- "$word" refusal.log'
done

# Signed, time-stamped and verified, with each kind of key: the program
# before it is packed, the installer after.
for kind in file token; do
  fresh
  declare -n env_of=with_$kind
  "${env_of[@]}" BREVANTI_SIGN_TIMESTAMP="$dead_url $tsa_url" BREVANTI_SIGN_URL=https://brevanti.test/ \
    "$sign" program.exe installer.msi; status=$?
  unset -n env_of
  check "with the $kind's key and a second time-stamp server after one that fails: exit 0 ($status)" '[ $status -eq 0 ]'
  signer="Brevanti test signer"
  [ $kind = token ] && signer="Brevanti token signer"
  for file in program.exe installer.msi; do
    check "$kind: $file verifies against its certificate" "verify $file $kind-cert.pem"
    check "$kind: $file names its signer" 'grep -q "$signer" $file.verify'
    check "$kind: $file is signed with SHA-256" 'grep -qi "sha256" $file.verify'
    check "$kind: $file carries a verified time stamp" \
      'grep -q "Timestamp time:" $file.verify && grep -q "Timestamp Server Signature verification: ok" $file.verify'
    check "$kind: $file names the address" 'grep -q "https://brevanti.test/" $file.verify'
  done
  check "$kind: the program is the unsigned one with a signature appended" \
    '[ $(stat -c %s program.exe) -gt $(stat -c %s program.orig) ]'
done

fresh
"${with_file[@]}" BREVANTI_SIGN_TEST=1 "$sign" program.exe 2>test.log; status=$?
check "a test signature without a time stamp: exit 0 ($status), said so" \
  '[ $status -eq 0 ] && grep -q "not for a release" test.log'
check "the test signature verifies and carries no time stamp" \
  'verify program.exe file-cert.pem && ! grep -q "Timestamp time:" program.exe.verify'
check "no temporary files are left" '[ -z "$(ls ./*.signed* 2>/dev/null)" ]'

[ $failed -eq 0 ] && echo "all passed"
exit $failed
