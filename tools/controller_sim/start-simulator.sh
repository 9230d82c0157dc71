# Sourced (POSIX sh) by the scripts that run native controller simulators, for the demo and for
# Windows programs under Wine.
#
# kelma_start_simulator OUTPUT PROGRAM [ARGS...]
#   Starts the simulator with its standard output in the file OUTPUT and returns once it has
#   printed its terminal's path, its first line (its --link links are in place by then), and
#   sets kelma_terminal to that path. Fails when the simulator ends or stays silent for 10 s.
#   Not to be called in a command substitution: the simulator must stay this shell's child.
# kelma_stop_simulators
#   Stops every simulator started so, and waits for them.

kelma_simulators=

kelma_start_simulator() {
  kelma_output=$1
  shift
  : >"$kelma_output"
  "$@" >"$kelma_output" &
  kelma_pid=$!
  kelma_simulators="$kelma_simulators $kelma_pid"
  kelma_waited=0
  until [ "$(wc -l <"$kelma_output")" -ge 1 ]; do
    if ! kill -0 "$kelma_pid" 2>/dev/null || [ "$kelma_waited" -ge 200 ]; then
      echo "the controller simulator ($*) did not start" >&2
      return 1
    fi
    kelma_waited=$((kelma_waited + 1))
    sleep 0.05
  done
  kelma_terminal=$(head -n 1 "$kelma_output")
}

kelma_stop_simulators() {
  for kelma_pid in $kelma_simulators; do
    kill "$kelma_pid" 2>/dev/null || true
  done
  for kelma_pid in $kelma_simulators; do
    wait "$kelma_pid" 2>/dev/null || true
  done
  kelma_simulators=
}
