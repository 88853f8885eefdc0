#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 and starts it as two ordinary users, as
# a supporter would: debootstrap makes a minimal bookworm in a new folder, apt installs
# the package there as root (it must bring every library itself), and each user starts
# tnvClock from its menu entry (gtk-launch) on an Xvfb screen of their own and opens the
# fixtures window. Each must have their own ~/.local/share/tnvclock/TEAM_DB.mdb open
# (mode 0600, folder 0700), which the other cannot read; a fixture added to one user's
# records is shown to that user alone. Screenshots of what each user sees are kept.
# Needs root, debootstrap and a Debian mirror; it is a release check, never run by the tests.
# Usage: scripts/clean_debian_check.sh [--deb FILE] [--out DIR] [--mirror URL] [--no-recommends] [--keep]
#   --deb            the package (default: the clone's tnvclock_*.deb, made by scripts/package.sh)
#   --out            where the screenshots and the log go (default: build/clean-debian)
#   --mirror         the Debian mirror (default: the one this machine's apt uses for bookworm)
#   --no-recommends  install with the package's Depends alone
#   --keep           keep the Debian 12 folder (its mounts are removed all the same)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

deb=""
out="$top/build/clean-debian"
mirror=""
apt_options=()
keep=no
while [ $# -gt 0 ]; do
  case "$1" in
  --deb | --out | --mirror)
    [ $# -ge 2 ] || { echo "clean_debian_check.sh: $1 needs a value" >&2; exit 2; }
    case "$1" in --deb) deb=$2 ;; --out) out=$2 ;; --mirror) mirror=$2 ;; esac
    shift 2 ;;
  --no-recommends) apt_options=(--no-install-recommends); shift ;;
  --keep) keep=yes; shift ;;
  -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "clean_debian_check.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

[ "$(id -u)" -eq 0 ] || { echo "clean_debian_check.sh: run it as root (debootstrap and chroot need it)." >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "clean_debian_check.sh: needs debootstrap (apt-get install debootstrap)." >&2; exit 2; }
if [ -z "$deb" ]; then
  debs=("$top"/tnvclock_*.deb)
  [ -f "${debs[0]}" ] || { echo "clean_debian_check.sh: no package in $top; make it with scripts/package.sh." >&2; exit 2; }
  deb=${debs[-1]}
fi
[ -f "$deb" ] || { echo "clean_debian_check.sh: no package $deb" >&2; exit 2; }
deb=$(readlink -f "$deb")
if [ -z "$mirror" ]; then
  # The first Debian archive apt names here (a one-line list or a deb822 .sources file).
  mirror=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    sed -n -e 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\/debian\) .*/\2/p' -e 's/^URIs: *\([^ ]*\/debian\)$/\1/p' | head -n 1)
  mirror=${mirror:-http://deb.debian.org/debian}
fi
mkdir -p "$out"
out=$(readlink -f "$out")
log="$out/clean-debian.log"
: >"$log"

root=$(mktemp -d /var/tmp/tnvclock-bookworm.XXXXXX)
chmod 755 "$root" # the root folder of the system, which every user passes through
mounted=()
cleanup() {
  # The Xvfb servers and programs this check started in the chroot, by their ids.
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill "${proc#/proc/}" 2>/dev/null || true
  done
  sleep 1
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" || true; done
  if findmnt -R -n -o TARGET | grep -q "^$root/"; then
    echo "clean_debian_check.sh: $root still has something mounted; it is left as it is." >&2
  elif [ "$keep" = yes ]; then
    echo "The Debian 12 folder is kept: $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
step() { echo "== $*" | tee -a "$log"; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "a minimal Debian 12 from $mirror in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >>"$log" 2>&1 ||
  { echo "debootstrap failed; see $log" >&2; exit 1; }
for fs in proc sys dev; do
  case $fs in
  proc) mount -t proc proc "$root/proc" ;;
  sys) mount -t sysfs sysfs "$root/sys" ;;
  dev) mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ;;
  esac
  mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/root/"
in_root apt-get update >>"$log" 2>&1

step "apt-get install ${apt_options[*]:+${apt_options[*]} }./$(basename "$deb") as root"
in_root sh -c "cd /root && DEBIAN_FRONTEND=noninteractive apt-get install -y ${apt_options[*]} ./$(basename "$deb")" >>"$log" 2>&1 ||
  { echo "The package did not install on a clean Debian 12; see $log" >&2; exit 1; }
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$log" | tail -n 1
in_root tnvdb --version | tee -a "$log"
# Only for this check: a screen, a way to click, the menu entry's launcher and a camera.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  xvfb xdotool libgtk-3-bin x11-apps imagemagick procps >>"$log" 2>&1

# As one user: a screen of their own, the menu entry, the fixtures window (the menu "F."),
# then which team database the program has open and a screenshot.
cat >"$root/usr/local/bin/tnv-as-user" <<'EOF'
#!/bin/sh
set -eu
export DISPLAY=:$1
shot=$2
gtk-launch io.github.tnvclock.tnvclock 2>>"$HOME/tnvclock.log"
clock=$(timeout 30 xdotool search --sync --limit 1 --name "I've got time for TNV")
pid=$(xdotool getwindowpid "$clock")
xdotool mousemove --window "$clock" 86 8 click 1
n=0
until xdotool search --name "FIXTURES & MATCH DIARY" >/dev/null 2>&1; do
  n=$((n + 1)); [ $n -lt 50 ] || { echo "no fixtures window for $USER" >&2; kill "$pid"; exit 1; }; sleep 0.2
done
sleep 1
echo "$USER: tnvclock (pid $pid) has open: $(ls -l /proc/$pid/fd | grep -o '/[^ ]*TEAM_DB.mdb' | sort -u || true)"
stat -c "$USER: %a %U %n" "$HOME/.local/share/tnvclock" "$HOME/.local/share/tnvclock/TEAM_DB.mdb"
xwd -root -silent | convert xwd:- "/tmp/$shot.png"
kill "$pid"
while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
EOF
chmod 755 "$root/usr/local/bin/tnv-as-user"

failures=0
fail() { echo "FAIL: $*" | tee -a "$log" >&2; failures=$((failures + 1)); }
as() { local user=$1; shift; in_root su - "$user" -c "$*"; }
users=(ann bob)
for user in "${users[@]}"; do in_root useradd -m -s /bin/sh "$user"; done
# A display number no X server here listens on (abstract sockets are shared with the host).
free_display() {
  local n=$1
  while grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  echo "$n"
}
display=90
for user in "${users[@]}"; do
  display=$(free_display "$display")
  as "$user" "Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &"
  for _ in $(seq 50); do [ -e "$root/tmp/.X11-unix/X$display" ] && break; sleep 0.2; done
  step "$user starts tnvClock from the menu entry for the first time (display :$display)"
  db=/home/$user/.local/share/tnvclock/TEAM_DB.mdb
  report=$(as "$user" tnv-as-user "$display" "$user-first" 2>&1) || fail "$user: $report"
  echo "$report" | tee -a "$log"
  grep -q "has open: $db\$" <<<"$report" || fail "$user's tnvclock does not have $db open"
  grep -q "^$user: 700 $user /home/$user/.local/share/tnvclock\$" <<<"$report" || fail "$user's folder is not 0700"
  grep -q "^$user: 600 $user $db\$" <<<"$report" || fail "$user's team database is not 0600"
  grep -q "made you an empty team database" "$root/home/$user/tnvclock.log" || fail "$user was not told of the new file"
  cp "$root/tmp/$user-first.png" "$out/"

  step "$user adds a fixture of their own and starts it again"
  printf 'DATE,TEAM,VENUE,FOR,AGAINST,SCORER,COMMENTS\n18/12/2026,%s,H,3,1,%s 12,Only %s has this fixture.\n' \
    "${user^^} UNITED" "$user" "$user" >"$root/tmp/$user.csv"
  chmod 644 "$root/tmp/$user.csv"
  as "$user" tnvdb import "/tmp/$user.csv" --into "$db" | tee -a "$log"
  report=$(as "$user" tnv-as-user "$display" "$user-own" 2>&1) || fail "$user: $report"
  grep -q "has open: $db\$" <<<"$report" || fail "$user's tnvclock does not have $db open the second time"
  cp "$root/tmp/$user-own.png" "$out/"
  display=$((display + 1))
done

step "neither user can read the other's records"
for pair in ann:bob bob:ann; do
  reader=${pair%%:*} owner=${pair#*:}
  if as "$reader" cat "/home/$owner/.local/share/tnvclock/TEAM_DB.mdb" >/dev/null 2>&1; then
    fail "$reader can read $owner's team database"
  else
    echo "$reader cannot read $owner's team database: $(as "$reader" tnvdb check "/home/$owner/.local/share/tnvclock/TEAM_DB.mdb" 2>&1 || true)" | tee -a "$log"
  fi
  as "$owner" tnvdb check "/home/$owner/.local/share/tnvclock/TEAM_DB.mdb" | tee -a "$log"
done

echo "Screenshots: $out/{ann,bob}-{first,own}.png; the log: $log"
if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed on a clean Debian 12." >&2
  exit 1
fi
echo "The package installs and runs on a clean Debian 12, with each user's records their own."
