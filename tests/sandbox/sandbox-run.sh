#!/bin/sh
# Runs a test program where the host's serial ports cannot be reached: in a mount namespace of
# its own whose /dev is a fresh tmpfs holding only the host's pseudo-terminals (/dev/pts) and a
# few harmless devices (null, zero, full, random, urandom, tty, shm), and whose
# /sys/class/tty is empty, so that the library's port listing finds nothing but what the test
# makes. Wine started inside sees no /dev/ttyS*, /dev/ttyUSB* or /dev/ttyACM* to map to COM ports.
#
# Usage: sandbox-run.sh [--net] [--port NAME=TERMINAL]... PROGRAM [ARGS...]
#   --net   also a network namespace holding only loopback, so that the protocol's fixed UDP
#           ports and the LAN discovery's broadcasts meet nobody (KELMA_NETNS=1 inside).
#   --port  makes /dev/NAME (TERMINAL bound onto it) and a /sys/class/tty/NAME/device entry, a
#           serial port that the library lists (used for the canary of tools/run-tests.sh).
# Inside, KELMA_SANDBOX=1. Listing a test program's cases (--gtest_list_tests) runs it directly:
# nothing is opened then. Where no namespace may be made, the program does not run: the script
# says so and exits with 77, which the test registrations report as skipped.
set -eu
net=
ports=
while [ $# -gt 0 ]; do
  case $1 in
    --net) net=n; shift ;;
    --port) ports="$ports $2"; shift 2 ;;
    *) break ;;
  esac
done
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done

# Runs in the namespace: the old /dev is kept aside while a tmpfs covers it and the harmless
# devices are bound back in, then the old one is let go; the tty class is emptied.
inside='
set -eu
old=$(mktemp -d "${TMPDIR:-/tmp}/kelma-sandbox.XXXXXX")
mount --rbind /dev "$old"
mount -t tmpfs -o mode=755,size=1m kelma-dev /dev
for device in null zero full random urandom tty; do
  [ -e "$old/$device" ] || continue
  : >"/dev/$device"
  mount --bind "$old/$device" "/dev/$device"
done
for folder in pts shm mqueue; do
  [ -d "$old/$folder" ] || continue
  mkdir "/dev/$folder"
  mount --rbind "$old/$folder" "/dev/$folder"
done
# The terminals stay those of the host, so that a wineserver started in one sandbox opens the
# simulator terminals of another; where its multiplexer cannot be opened (in a user namespace whose
# owner is not the root of the host), the sandbox has an instance of its own.
if [ ! -r /dev/pts/ptmx ] || [ ! -w /dev/pts/ptmx ]; then
  umount -l /dev/pts
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 kelma-pts /dev/pts
fi
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
for port in $KELMA_SANDBOX_PORTS; do
  : >"/dev/${port%%=*}"
  mount --bind "${port#*=}" "/dev/${port%%=*}"
done
umount -l "$old"
rmdir "$old"
mount -t tmpfs -o mode=755,size=1m kelma-tty /sys/class/tty
for port in $KELMA_SANDBOX_PORTS; do
  mkdir -p "/sys/class/tty/${port%%=*}/device"
done
unset KELMA_SANDBOX_PORTS
if [ -n "$KELMA_SANDBOX_NET" ]; then
  ip link set lo up
  export KELMA_NETNS=1
fi
unset KELMA_SANDBOX_NET
export KELMA_SANDBOX=1
exec "$@"'

export KELMA_SANDBOX_PORTS="$ports" KELMA_SANDBOX_NET="$net"
for flags in -m$net -rm$net; do
  if unshare $flags sh -c 'mount -t tmpfs kelma-probe /sys/class/tty' 2>/dev/null &&
     { [ -z "$net" ] || unshare $flags sh -c 'ip link set lo up' 2>/dev/null; }; then
    exec unshare $flags sh -c "$inside" sandbox-run "$@"
  fi
done
what="mount"
[ -z "$net" ] || what="mount and network"
echo "sandbox-run: no $what namespace may be made here (unshare $flags refused):" \
  "skipped, so that no test reaches the host's serial ports or networks" >&2
exit 77
