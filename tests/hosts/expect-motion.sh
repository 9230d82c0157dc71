#!/bin/sh
# Runs a host program inside run-with-simulator.sh and then checks that the seat really moved:
# the simulated controller must have received a position command other than the initial
# packet's "p80808080;".
# Usage: expect-motion.sh PROGRAM [ARGS...]
"$@" || exit $?
if ! grep -q '^p' "$KELMA_SIM_LOG"; then
  echo "expect-motion: the controller received no position command" >&2
  exit 1
fi
if ! grep '^p' "$KELMA_SIM_LOG" | grep -qv '^p80808080;$'; then
  echo "expect-motion: the seat never left its middle position" >&2
  exit 1
fi
echo "expect-motion: $(grep -c '^p' "$KELMA_SIM_LOG") position commands reached the controller"
