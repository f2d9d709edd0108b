#!/bin/bash
# The long form of the crash test of durable games: 50 games played by raw players at a
# brisk pace while vexo-server is killed with SIGKILL 20 times at random moments and
# started again on the same files; every game must finish with exactly the moves its
# players were told of, and the archive must pass SQLite's integrity check after each
# restart. The seconds-long form runs with the tests (vexo_durable_server_tests).
#
# usage: scripts/durable_soak.sh [BUILD_DIR] [SEED]
set -euo pipefail
build=${1:-build}
seed=${2:-$RANDOM}
echo "durable soak: 50 games, 20 kills, seed $seed"
VEXO_DURABLE_GAMES=50 VEXO_DURABLE_ROUNDS=20 VEXO_DURABLE_PACE_MS=60 VEXO_DURABLE_SEED=$seed \
    "$build/tests/apps/vexo_durable_server_tests" \
    --gtest_filter='DurableServer.KillNineAtRandomMomentsLosesNoAnnouncedMove'
