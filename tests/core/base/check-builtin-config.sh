#!/bin/sh
# The built-in central configuration verifies with its built-in key, checked by openssl.
set -eu
res=$1/client/resources
sig=$(mktemp)
trap 'rm -f "$sig"' EXIT
base64 -d "$res/config.ecc" > "$sig"
openssl pkey -pubin -in "$res/config.ecpub" -noout -text | grep -q 'NIST CURVE: P-521'
openssl dgst -sha512 -verify "$res/config.ecpub" -signature "$sig" "$res/config.json"
python3 -m json.tool "$res/config.json" > /dev/null
