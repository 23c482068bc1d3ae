#!/usr/bin/env bash
# packaging/windows/sign.sh with a code-signing certificate made on the spot:
# brevanti.exe's stand-in and a small MSI come out with signatures that
# osslsigncode verifies against that certificate; without a certificate, or
# with a wrong password, nothing is changed.
#
#   sign_test.sh SIGN_SH SAMPLE_EXE WORK_DIR
set -uo pipefail
sign=$(realpath "$1") sample=$(realpath "$2") work=$3
failed=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }

rm -rf "$work"
mkdir -p "$work/msi"
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brevanti test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout key.pem -out cert.pem 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in cert.pem -passout pass:'s3cret pass' -out cert.pfx
cp "$sample" program.exe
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
(cd msi && wixl -a x64 -o ../installer.msi small.wxs) || { echo "FAIL wixl"; exit 1; }
cp program.exe program.orig
cp installer.msi installer.orig
verify() { osslsigncode verify -CAfile cert.pem -in "$1" >"$1.verify" 2>&1; }

check "an unsigned program fails verification" '! verify program.exe'

env -u BREVANTI_SIGN_CERT "$sign" program.exe; status=$?
check "without a certificate: exit 3 ($status), nothing signed" '[ $status -eq 3 ] && cmp -s program.exe program.orig'

BREVANTI_SIGN_CERT=cert.pfx BREVANTI_SIGN_PASSWORD=wrong "$sign" program.exe 2>wrong.log; status=$?
check "a wrong password: exit 1 ($status), the file as it was" '[ $status -eq 1 ] && cmp -s program.exe program.orig'

BREVANTI_SIGN_CERT=cert.pfx BREVANTI_SIGN_PASSWORD='s3cret pass' "$sign" program.exe installer.msi; status=$?
check "with the certificate: exit 0 ($status)" '[ $status -eq 0 ]'
for file in program.exe installer.msi; do
  check "$file verifies against the certificate" 'verify $file'
  check "$file names its signer" 'grep -q "Brevanti test signer" $file.verify'
  check "$file is signed with SHA-256" 'grep -qi "sha256" $file.verify'
done
check "the signed program is the unsigned one with a signature appended" \
  '[ -s program.exe ] && [ $(stat -c %s program.exe) -gt $(stat -c %s program.orig) ]'
check "no temporary files are left" '[ -z "$(ls *.signed* 2>/dev/null)" ]'

[ $failed -eq 0 ] && echo "all passed"
exit $failed
