#!/usr/bin/env bash
# The batch example over three cluster servers of the parallel package, each on a host of its
# own made here: a network namespace with its own address and host name, the servers run as
# nobody (octave-pserver refuses root), the client in this namespace. Everything made here is
# ended and removed on the way out, also on failure; traffic goes only to the addresses made here.
# Arguments: the build folder and the octave-cli to run.
set -euo pipefail
build=$(cd "$1" && pwd)
octave=$2
source=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "batch_hosts_test: skipped: making network namespaces and bridges needs root"
  exit 77
fi
server=/usr/libexec/octave-pserver
[ -x "$server" ] || { echo "batch_hosts_test: $server is missing (tools/setup.sh installs octave-parallel)"; exit 1; }

# Names and a subnet of this run's own, so that runs at once do not meet.
tag=tvb$$
net=10.213.$(($$ % 250))
hosts=("${tag}h1" "${tag}h2" "${tag}h3")
work=$(mktemp -d /tmp/tolvanik-hosts.XXXXXX)
watcher=

cleanup() {
  set +e
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  for i in 1 2 3; do
    pids=$(ip netns pids "${tag}n$i" 2>/dev/null)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    ip netns del "${tag}n$i" 2>/dev/null
    # The server names its pid file and error logs after its host.
    rm -f "/tmp/.octave-${hosts[$((i - 1))]}.pid" /tmp/octave_error-"${hosts[$((i - 1))]}"*
  done
  ip link del "${tag}br" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The servers read the module, the examples and the tiles as nobody: a copy they may read.
chmod 755 "$work"
mkdir "$work/path" "$work/tiles"
cp "$build"/module/* "$source"/examples/*.m "$source"/tests/octave/batch_hosts_test.m "$work/path/"
chmod -R a+rX "$work"
chmod 777 "$work/tiles"

{
  echo "127.0.0.1 localhost"
  echo "$net.1 ${tag}client"
  for i in 1 2 3; do echo "$net.1$i ${hosts[$((i - 1))]}"; done
} > "$work/hosts"
chmod 644 "$work/hosts"

ip link add "${tag}br" type bridge
ip addr add "$net.1/24" dev "${tag}br"
ip link set "${tag}br" up
for i in 1 2 3; do
  ns=${tag}n$i
  ip netns add "$ns"
  ip link add "${tag}v$i" type veth peer name eth0 netns "$ns"
  ip link set "${tag}v$i" master "${tag}br" up
  ip -n "$ns" addr add "$net.1$i/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  # A host name of its own (the server's pid file is named after it; one left by an earlier run
  # of the same process id would stop the server) and the shared hosts file.
  rm -f "/tmp/.octave-${hosts[$((i - 1))]}.pid"
  ip netns exec "$ns" unshare --uts --mount sh -c \
    "hostname ${hosts[$((i - 1))]} && mount --bind $work/hosts /etc/hosts && cd $work &&
     exec setpriv --reuid=nobody --regid=nogroup --clear-groups $server --octave-binary=$octave --no-auth" \
    > "$work/server$i.log" 2>&1
done
for i in 1 2 3; do
  # Up to 30 s: three Octave servers starting at once on two busy cores take several.
  for _ in $(seq 300); do
    ip netns exec "${tag}n$i" ss -tln | grep -q ':12502 ' && break
    sleep 0.1
  done
  ip netns exec "${tag}n$i" ss -tln | grep -q ':12502 ' ||
    { echo "batch_hosts_test: the server on ${hosts[$((i - 1))]} did not start:"; cat "$work/server$i.log"; exit 1; }
done

# The first server ends while it reads stall.png, a pipe the client makes for the second run:
# opening its other end waits for the server's read, and holds it open so that the read waits.
timeout 200 sh -c "while [ ! -p $work/tiles/stall.png ]; do sleep 0.1; done
                   exec 3> $work/tiles/stall.png
                   kill -9 \$(ip netns pids ${tag}n1)
                   exec sleep 1" &
watcher=$!

cd "$work"
timeout -k 10 240 unshare --mount sh -c \
  "mount --bind $work/hosts /etc/hosts && exec $octave --no-gui --no-history --no-window-system --norc --eval \
   \"addpath ('$work/path'); batch_hosts_test ('$build/data/coins.png', '$work/tiles', {'${hosts[0]}', '${hosts[1]}', '${hosts[2]}'}, '$work/path')\""
