#!/usr/bin/env bash
# The Debian package from end to end: builds it with cpack from a build folder, checks its
# control fields and file list, validates the desktop entry and the AppStream metadata,
# installs it, starts the installed app under Xvfb (window, class, icon; a second start hands
# over to the first: one window, one browser), stops it, removes the package and checks that
# nothing of it is left while the user's profile is.
#
# Installing for real (apt-get into the system) happens only as root with CI=true or
# PORTAL_PACKAGING_INSTALL=1 and when no build of the app is installed already; otherwise the
# package goes into a scratch dpkg root, so that a developer's machine is never changed.
#
# Usage: packaging_test.sh BUILD_DIR PACKAGE VERSION UPSTREAM_VERSION NEEDS_XVFB DEMO_CERT_DIR
#   DEVELOPER_SETTINGS(0|1) DEVELOPER_VARIABLES(;-separated)
set -euo pipefail

build_dir=$1
package=$2
version=$3
upstream_version=$4
needs_xvfb=$5
demo_cert_dir=$6
developer_settings=$7
IFS=';' read -r -a developer_variables <<<"$8"
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

app_id=digital.tavrin.Portal
command_name=tavrin-portal
icon_sizes=(16 24 32 48 64 128 256)
demo_port=18443
if [ "$package" = tavrin-portal ]; then other_package=tavrin-portal-demo; else other_package=tavrin-portal; fi

scratch=$(mktemp -d /tmp/portal-packaging-XXXXXX)
pids=()
installed_for_real=0

step() { echo "== $*"; }
fail() {
  echo "packaging: FAIL: $*" >&2
  exit 1
}

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$installed_for_real" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 "$package" \
      >/dev/null 2>&1 || true
  fi
  # The browser may still be flushing the profile for a moment after the app has gone.
  local end=$((SECONDS + 10))
  while pgrep -f -- "--user-data-dir=$scratch/" >/dev/null && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.2
  done
  rm -rf "$scratch" || true
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# ---------------------------------------------------------------------------------------------
step "build the package"
cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb, got: ${debs[*]}"; fi
deb=${debs[0]}
basename "$deb"

# ---------------------------------------------------------------------------------------------
step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)', expected $package"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
depends=$(field Depends)
echo "Depends: $depends"
# Names only, one a line.
depend_names=$(tr ',|' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$')
has_depend() { grep -qx "$1" <<<"$depend_names"; }
for needed in chromium qt6-qpa-plugins libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 \
  libc6 libstdc++6 libturbojpeg0 libspng0; do
  has_depend "$needed" || fail "Depends lacks $needed"
done
# The app itself never runs these.
for unneeded in xclip xdotool imagemagick; do
  if has_depend "$unneeded"; then fail "Depends names $unneeded, which the app does not use"; fi
done
if [ "$needs_xvfb" = ON ]; then
  has_depend xvfb || fail "the app uses the private display but Depends lacks xvfb"
elif has_depend xvfb; then
  fail "Depends names xvfb, which this build does not use"
fi
grep -qw "$other_package" <<<"$(field Conflicts)" || fail "does not conflict with $other_package"
# Every dependency is installable on this host with what is installed: the simulation installs
# this package alone.
sim=$(apt-get install -s --no-install-recommends "$deb" 2>&1) || { echo "$sim" >&2; fail "apt-get -s failed"; }
others=$(grep '^Inst ' <<<"$sim" | grep -v "^Inst $package " || true)
[ -z "$others" ] || fail "dependencies missing on this host: $others"

# ---------------------------------------------------------------------------------------------
step "file list"
expected_files=(
  "./usr/bin/$command_name"
  "./usr/share/applications/$app_id.desktop"
  "./usr/share/metainfo/$app_id.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
)
for size in "${icon_sizes[@]}"; do
  expected_files+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/contents"
grep -v '/$' "$scratch/contents" | sort >"$scratch/files"
printf '%s\n' "${expected_files[@]}" | sort >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" || fail "unexpected file list"
# Folders: only those on the way to these files.
for file in "${expected_files[@]}"; do
  dir=${file%/*}
  while [ "$dir" != . ]; do
    echo "$dir/"
    dir=${dir%/*}
  done
done | sort -u >"$scratch/expected-dirs"
grep '/$' "$scratch/contents" | sort >"$scratch/dirs"
diff -u "$scratch/expected-dirs" "$scratch/dirs" || fail "unexpected folders"
# No maintainer scripts: nothing runs at install or removal, so the user's data is never touched.
dpkg-deb -I "$deb" | grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(pre|post)(inst|rm)' &&
  fail "the package has maintainer scripts"

# ---------------------------------------------------------------------------------------------
step "desktop entry, AppStream metadata and icons"
dpkg-deb -x "$deb" "$scratch/unpacked"
desktop="$scratch/unpacked/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$scratch/unpacked/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "Tavrin Digital HRMS Portal" ] || fail "Name is '$(entry Name)'"
[ "$(entry Exec)" = "$command_name" ] || fail "Exec is '$(entry Exec)'"
[ "$(entry Icon)" = "$app_id" ] || fail "Icon is '$(entry Icon)'"
[ "$(entry StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is '$(entry StartupWMClass)'"
grep -q "^Categories=.*Office;" "$desktop" || fail "not in the Office category"
grep -q "<release version=\"$upstream_version\"" \
  "$scratch/unpacked/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the AppStream releases lack $upstream_version"
for size in "${icon_sizes[@]}"; do
  png="$scratch/unpacked/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not ${size}x$size"
done

# ---------------------------------------------------------------------------------------------
step "developer settings"
# The app's binary names the variables it reads; a build that may become a package reads none.
# A developer build's package is checked the other way round, which shows the check can see them.
strings -a "$scratch/unpacked/usr/bin/$command_name" >"$scratch/strings"
for variable in "${developer_variables[@]}"; do
  if [ "$developer_settings" = 1 ]; then
    grep -q "$variable" "$scratch/strings" ||
      fail "a build with developer settings does not name $variable: is the check blind?"
  elif grep -q "$variable" "$scratch/strings"; then
    fail "the packaged app reads the developer setting $variable"
  fi
done
if [ "$developer_settings" = 1 ]; then echo "(a build with developer settings: not one to ship)"; fi

# ---------------------------------------------------------------------------------------------
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }
if [ "$(id -u)" = 0 ] && { [ "${CI:-}" = true ] || [ "${PORTAL_PACKAGING_INSTALL:-}" = 1 ]; } &&
  ! installed "$package" && ! installed "$other_package"; then
  step "install with apt-get"
  root=/
  installed_for_real=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=120 "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; fail "apt-get install"; }
  dpkg_cmd=(dpkg)
  desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "installed desktop entry"
else
  step "install into a scratch dpkg root (not root, or not CI: the system stays as it is)"
  root="$scratch/root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  # The dependencies were checked against this host above; the scratch root knows none.
  dpkg_cmd=(dpkg --root="$root" --log=/dev/null --force-not-root)
  "${dpkg_cmd[@]}" --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg -i"; }
fi
"${dpkg_cmd[@]}" -L "$package" | grep -v '^/\.$' >"$scratch/listed"
for file in "${expected_files[@]}"; do
  grep -qx "${file#.}" "$scratch/listed" || fail "dpkg -L lacks ${file#.}"
  [ -f "$root/${file#./}" ] || fail "${file#.} is not installed"
done
app="$root/usr/bin/$command_name"

# ---------------------------------------------------------------------------------------------
step "start the installed app under Xvfb"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q '^[0-9]' "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
display_number=$(head -1 "$scratch/display")
export DISPLAY=":$display_number"

# The demo portal the build points at, when its port is free (the window and the instance
# checks below do not depend on the page).
if [ -f "$demo_cert_dir/cert.pem" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$demo_port") 2>/dev/null; then
  python3 "$source_dir/tests/fixtures/demo_portal/server.py" --port "$demo_port" \
    --cert "$demo_cert_dir/cert.pem" --key "$demo_cert_dir/key.pem" >"$scratch/server.log" 2>&1 &
  pids+=($!)
else
  echo "(demo portal not started: no certificate or port $demo_port in use)"
fi

home="$scratch/home"
runtime="$scratch/runtime"
mkdir -p "$home" "$runtime"
chmod 700 "$runtime"
profile="$home/.local/share/tavrin-portal/browser-profile"
# A user's session: a home, a runtime folder, the display and nothing else.
app_command=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$DISPLAY"
  QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$app")
app_windows() { xdotool search --onlyvisible --class "^$app_id\$" 2>/dev/null || true; }
# Browser processes (not their helpers: those carry --type=) on this profile.
browsers() {
  local count=0 pid
  for pid in $(pgrep -f -- "--user-data-dir=$profile" || true); do
    # Helpers rewrite their command line into one string: match anywhere.
    [ -r "/proc/$pid/cmdline" ] || continue
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -e '--type=' || count=$((count + 1))
  done
  echo "$count"
}
has_window() { [ -n "$(app_windows)" ]; }
browsers_are() { [ "$(browsers)" = "$1" ]; }
# Top-level windows from the top of the stack down.
stacking() { xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'; }

"${app_command[@]}" >"$scratch/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for 60 has_window || { cat "$scratch/app.log" >&2; fail "no window"; }
window=$(app_windows)
wm_class=$(xprop -id "$window" WM_CLASS)
echo "$wm_class"
[ "$wm_class" = "WM_CLASS(STRING) = \"$command_name\", \"$app_id\"" ] || fail "wrong WM_CLASS"
icons=$(xprop -id "$window" _NET_WM_ICON)
grep -q "Icon (128 x 128)" <<<"$icons" || fail "the window has not the app's icon"
wait_for 30 browsers_are 1 || fail "the browser did not start on $profile"

step "a second start brings the first to the front and exits"
xmessage -geometry 400x200+100+100 "covering the app" >/dev/null 2>&1 &
cover_pid=$!
pids+=("$cover_pid")
has_cover() { [ -n "$(xdotool search --onlyvisible --class '^Xmessage$' 2>/dev/null)" ]; }
wait_for 10 has_cover || fail "xmessage did not start"
cover=$(xdotool search --onlyvisible --class '^Xmessage$' | head -1)
above() { # $1 is higher in the stack than $2
  local top
  top=$(stacking | grep -m1 -ix -e "$(printf '0x%x' "$1")" -e "$(printf '0x%x' "$2")")
  [ "$((top))" = "$1" ]
}
above "$cover" "$window" || fail "the cover is not above the app to begin with"
second_start=$SECONDS
timeout 15 "${app_command[@]}" >"$scratch/second.log" 2>&1 ||
  { cat "$scratch/second.log" >&2; fail "the second start failed"; }
echo "second start returned after $((SECONDS - second_start)) s"
wait_for 5 above "$window" "$cover" || fail "the running window was not raised"
[ "$(app_windows | wc -l)" = 1 ] || fail "$(app_windows | wc -l) windows after the second start"
# A browser forking a helper shows a second process with its command line for a moment.
wait_for 5 browsers_are 1 || fail "$(browsers) browsers on the profile after the second start"
kill -0 "$app_pid" || fail "the first instance ended"

step "stop the app"
kill -TERM "$app_pid"
not_running() { ! kill -0 "$1" 2>/dev/null; }
wait_for 20 not_running "$app_pid" || fail "the app did not stop"
status=0
wait "$app_pid" || status=$?
[ "$status" = 0 ] || fail "the app exited with status $status"
wait_for 10 browsers_are 0 || fail "the browser outlived the app"
[ ! -e "$runtime/tavrin-portal/instance" ] || fail "the instance socket is left behind"

# Everything the app (and its browser) wrote in the home folder is under the XDG folders.
stray=$(cd "$home" && find . -mindepth 1 \
  -not -path './.local' -not -path './.local/share' -not -path './.local/share/*' \
  -not -path './.config' -not -path './.config/*' -not -path './.cache' -not -path './.cache/*')
[ -z "$stray" ] || fail "written outside the XDG folders: $stray"
[ -d "$profile" ] || fail "no profile at $profile"

# ---------------------------------------------------------------------------------------------
step "remove the package"
if [ "$installed_for_real" = 1 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 "$package" \
    >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get purge"; }
  installed_for_real=0
else
  "${dpkg_cmd[@]}" -P "$package" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -P"; }
fi
if "${dpkg_cmd[@]}" -s "$package" >/dev/null 2>&1; then fail "still known to dpkg"; fi
for file in "${expected_files[@]}"; do
  [ ! -e "$root/${file#./}" ] || fail "${file#.} is left after removal"
done
[ -d "$profile" ] || fail "the removal took the user's profile"
echo "packaging: OK"
