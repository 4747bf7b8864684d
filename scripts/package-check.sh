#!/usr/bin/env bash
# Builds the Debian package, installs it, runs the installed kartolino-cli on a scratch folder and
# removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."

deb=$(bash scripts/package.sh | tail -n 1)
echo "Package: $deb"
dpkg-deb --info "$deb"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
scratch=$(mktemp -d)
cleanup() {
  "${sudo_cmd[@]}" dpkg -r kartolino > /dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

if ! "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive dpkg -i "$deb"; then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q
fi
for f in /usr/bin/kartolino /usr/bin/kartolino-cli /usr/share/man/man1/kartolino.1.gz \
         /usr/share/man/man1/kartolino-cli.1.gz /usr/share/doc/kartolino/README.md \
         /usr/share/applications/kartolino.desktop /usr/share/icons/hicolor/48x48/apps/kartolino.png; do
  dpkg -S "$f" > /dev/null || { echo "not in the package: $f" >&2; exit 1; }
done

cli=/usr/bin/kartolino-cli
version=$("$cli" --version)
echo "$version"
[ "$version" = "kartolino-cli $(sed -n 's/^project(Kartolino VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]

# A scratch data folder and lock folder: nothing of the machine's own address book is touched.
export XDG_RUNTIME_DIR=$scratch
set +e
"$cli" list --data "$scratch" > /dev/null 2>&1
missing=$?
set -e
[ "$missing" -eq 2 ] || { echo "list without a data file ended with $missing, not 2" >&2; exit 1; }
"$cli" add --data "$scratch" --name "Müller, Anna" --telefon "030 1234" 2> /dev/null
"$cli" add --data "$scratch" --name "Bach, Otto" > /dev/null
listed=$("$cli" list --data "$scratch")
echo "$listed"
[ "$listed" = "$(printf 'Bach, Otto\nMüller, Anna')" ]

"${sudo_cmd[@]}" dpkg -r kartolino
[ ! -e "$cli" ] || { echo "$cli is still there after dpkg -r" >&2; exit 1; }
echo "Package check passed."
