#!/usr/bin/env bash
# Builds Vornex and runs the demonstration on built-in sample data: the `vornex` command
# encrypts a sample folder, lists the archive, decrypts it into a new folder, compares the two
# and securely deletes the scratch copy.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vornex-cli
vornex=$PWD/build/bin/vornex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings of the demo stay in its own scratch folder.
export XDG_CONFIG_HOME=$work/config
cd "$work"
step() { printf '\n== %s\n$ %s\n' "$1" "${*:2}"; "${@:2}"; }

mkdir -p Samples/letters Samples/photos
printf 'Dear Ann,\nthe keys are under the mat.\n' >Samples/letters/ann.txt
printf 'Quarterly figures: 12, 17, 23\n' >'Samples/letters/report\2024.txt'
head -c 200000 /dev/urandom >Samples/photos/holiday.jpg
printf 'demo passphrase\n' >passphrase.txt
chmod 600 passphrase.txt

echo "Vornex demo in $work"
"$vornex" --version
step "Encrypt the sample folder (CAST-128, one archive)" \
    "$vornex" encrypt --batch --algorithm cast128 --passphrase-file passphrase.txt Samples
step "List the archive" "$vornex" list --batch --passphrase-file passphrase.txt Samples.vxa
step "Decrypt it into a new folder" \
    "$vornex" decrypt --batch --passphrase-file passphrase.txt --into restored Samples.vxa
step "Compare the original with the decrypted copy" diff -r Samples restored/Samples
echo "identical"
step "Securely delete the scratch copy" "$vornex" delete --batch --yes restored
[ ! -e restored ] && echo "restored/ is gone"
echo
echo "Done: encrypted Samples/ into Samples.vxa ($(stat -c %s Samples.vxa) bytes), listed it,"
echo "decrypted it into restored/, found it identical, and securely deleted restored/."
