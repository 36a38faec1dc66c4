#!/bin/bash
# Checks what a newcomer on a freshly installed Debian 12 meets: builds a
# clean bookworm root (debootstrap --variant=minbase, with only git added),
# binds /proc, /dev and a tmpfs /dev/shm into it, clones this repository's
# committed HEAD into it with ../shared beside it, and there
#   1. runs scripts/setup.sh as a user without sudo (it must fail and say
#      what to do), then as a user with sudo (it installs everything);
#   2. as root, runs the README's two commands (scripts/demo.sh, ended by
#      Ctrl-C once it serves, and scripts/test.sh) and .ci/run;
#   3. lists what any run left in /dev/shm and /tmp (nothing may be left).
# Needs root and a Debian mirror; CI does not run it. Prints each step's
# result and time, and a summary at the end.
#
#   scripts/check-fresh-debian.sh [--dir DIR] [--mirror URL] [--cpus N] [--keep]
#
# DIR (default /var/tmp/ndk-fresh-debian) holds the root and the log; the
# root is removed at the end unless --keep is given. --cpus N runs the
# commands on N processors (they build and test with as many jobs), to
# share the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

dir=/var/tmp/ndk-fresh-debian
mirror=http://deb.debian.org/debian
keep=0
cpus=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --mirror) mirror=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --cpus) cpus=(taskset -c "0-$(($2 - 1))"); shift 2 ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "check: needs root (debootstrap, chroot, mounts)" >&2
  exit 2
fi
# The check's own tool, not one the project's commands use.
if ! command -v debootstrap >/dev/null 2>&1; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

root="$dir/root"
log="$dir/check.log"
mkdir -p "$dir"
: >"$log"
results=()
failed=0

unmount_all() {
  for m in dev/shm dev/pts dev proc; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
  done
  return 0
}
finish() {
  for p in $(root_processes); do kill -KILL "$p" 2>/dev/null || true; done
  unmount_all
  if [ $keep -eq 0 ] && [ -d "$root" ]; then rm -rf --one-file-system "$root"; fi
}
trap finish EXIT

# step NAME COMMAND...: runs it, logs its output, notes its result and time.
step() {
  local name=$1 start end rc
  shift
  echo "== $name" | tee -a "$log"
  start=$(date +%s)
  set +e
  "$@" >>"$log" 2>&1
  rc=$?
  set -e
  end=$(date +%s)
  local line
  line=$(printf '%-52s %s  %dm%02ds' "$name" "$([ $rc -eq 0 ] && echo passed || echo "FAILED ($rc)")" \
         $(((end - start) / 60)) $(((end - start) % 60)))
  echo "$line" | tee -a "$log"
  results+=("$line")
  [ $rc -eq 0 ] || failed=1
  return 0
}

in_root() { "${cpus[@]}" chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb bash -c "$1"; }
as_tester() { "${cpus[@]}" chroot --userspec=tester:tester "$root" env -i HOME=/home/tester PATH=/usr/local/bin:/usr/bin:/bin \
  LANG=C.UTF-8 bash -c "$1"; }

make_root() {
  rm -rf --one-file-system "$root"
  debootstrap --variant=minbase --include=git bookworm "$root" "$mirror"
}
prepare_root() {
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount -t devpts devpts "$root/dev/pts" -o newinstance,ptmxmode=0666 || true
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mkdir -p "$root/srv/ndk"
  git clone -q --no-local "$repo" "$root/srv/ndk/main"
  cp -a "$repo/../shared" "$root/srv/ndk/shared"
  in_root "useradd -m tester && chown -R tester:tester /srv/ndk"
}

# A user without root or sudo: set-up must fail and say what to install.
setup_without_sudo() {
  local out
  if out=$(as_tester "cd /srv/ndk/main && bash scripts/setup.sh" 2>&1); then
    echo "setup.sh succeeded without root or sudo"
    return 1
  fi
  echo "$out"
  grep -q "these Debian packages are missing" <<<"$out" && grep -q "apt-get install" <<<"$out"
}
# The same user with sudo: set-up installs everything.
setup_with_sudo() {
  in_root "apt-get install -y -qq --no-install-recommends sudo >/dev/null && \
           echo 'tester ALL=(ALL) NOPASSWD:ALL' >/etc/sudoers.d/tester && chmod 0440 /etc/sudoers.d/tester"
  as_tester "cd /srv/ndk/main && bash scripts/setup.sh && bash scripts/setup.sh"
  # Give the tree to root for the README's commands.
  in_root "chown -R root:root /srv/ndk"
}

# The README's first command: boots, serves; Ctrl-C ends it.
demo() {
  local out=/srv/ndk/demo.out
  in_root "cd /srv/ndk/main && { bash scripts/demo.sh >$out 2>&1 & pid=\$!; \
    for i in \$(seq 3600); do grep -q '^demo: serving' $out && break; kill -0 \$pid 2>/dev/null || break; sleep 1; done; \
    kill -INT \$pid; wait \$pid; rc=\$?; cat $out | grep -v '^\\[' ; \
    [ \$rc -eq 0 ] && grep -q '^demo: serving' $out && grep -q 'host: ended on Ctrl-C' $out \
      && grep -q 'peer: ended after its bridges closed' $out; }"
}

# Processes still running inside the root; they are ended, by number.
root_processes() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
no_process_left() {
  local left
  left=$(root_processes)
  [ -z "$left" ] && return 0
  ps -o pid,args -p "$(echo $left | tr ' ' ',')" || true
  for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
  return 1
}

leftovers() {
  local shm tmp
  shm=$(ls -A "$root/dev/shm")
  tmp=$(ls -A "$root/tmp" | grep '^ndk' || true)
  echo "/dev/shm: ${shm:-(empty)}"
  echo "/tmp (ndk*): ${tmp:-(none)}"
  [ -z "$shm" ] && [ -z "$tmp" ]
}

total_start=$(date +%s)
step "debootstrap --variant=minbase bookworm (+git)" make_root
if [ ! -x "$root/bin/bash" ]; then
  echo "check: no root was made (is a Debian mirror reachable at $mirror?); see $log" >&2
  exit 1
fi
step "clone, ../shared, a user" prepare_root
step "setup.sh as a user without sudo fails clearly" setup_without_sudo
step "setup.sh as a user with sudo installs" setup_with_sudo
step "bash scripts/demo.sh (Ctrl-C once serving)" demo
step "bash scripts/test.sh" in_root "cd /srv/ndk/main && bash scripts/test.sh"
step "bash .ci/run" in_root "cd /srv/ndk/main && bash .ci/run"
step "no process of a run left running" no_process_left
step "nothing left in /dev/shm or /tmp" leftovers
total_end=$(date +%s)

echo
echo "check of $(git -C "$root/srv/ndk/main" rev-parse --short HEAD 2>/dev/null || echo '?') on a fresh Debian 12 ($(date -u +%Y-%m-%d)):"
for r in "${results[@]}"; do echo "  $r"; done
printf '  total %dm%02ds; log: %s\n' $(((total_end - total_start) / 60)) $(((total_end - total_start) % 60)) "$log"
exit $failed
