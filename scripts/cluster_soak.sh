#!/bin/bash
# The long form of the cluster's failover test: three vexo-server nodes on a throwaway
# PostgreSQL, 100 games spread over them, one node killed with SIGKILL in the middle of
# its games; every game of that node must go on at another within the lease and 5 s
# more, from every move announced before the kill, and be played on there. Prints the
# failover time from the kill to the first move on the new node (p50, p99). The
# seconds-long form runs with the tests (vexo_cluster_node_tests).
#
# usage: scripts/cluster_soak.sh [BUILD_DIR] [GAMES] [LEASE_MS]
set -euo pipefail
build=${1:-build}
games=${2:-100}
lease=${3:-5000}
here=$(cd "$(dirname "$0")/.." && pwd)
pg=$(mktemp -d /tmp/vexo-cluster-soak.XXXXXX)
trap '"$here/tests/support/pg_server.sh" stop "$pg" >/dev/null 2>&1 || true; rm -rf "$pg"' EXIT
"$here/tests/support/pg_server.sh" start "$pg"
echo "cluster soak: $games games over three nodes, one killed, lease $lease ms"
VEXO_TEST_PG_DIR=$pg VEXO_CLUSTER_GAMES=$games VEXO_CLUSTER_LEASE_MS=$lease "$build/tests/apps/vexo_cluster_node_tests" \
    --gtest_filter='ClusterNodes.GamesOfAKilledNodeGoOnAtAnotherWithEveryAnnouncedMove'
