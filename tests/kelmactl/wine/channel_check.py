"""kelmactl.exe stop, resume and dashboard --attach against a kelmactl.exe dashboard that drives
the seat with the local channel on (a named pipe), all under Wine; the wire is the simulator's
command log. Usage: channel_check.py WINE_RUN PREFIX KELMACTL_EXE HOST_OUTPUT WIRE_LOG WORKDIR"""
import http.client
import os
import re
import subprocess
import sys
import time

winerun, prefix, ctl, host_output, wire, work = sys.argv[1:7]
ORIGIN = 'pFF000080;'
results = []


def check(name, condition, detail=''):
    results.append(bool(condition))
    print(('ok: ' if condition else 'FAILED: ') + name + (' (' + detail + ')' if detail else ''),
          flush=True)


def commands():
    with open(wire, errors='replace') as f:
        return [line.strip() for line in f.readlines()[1:]]


def kelmactl(*args):
    return subprocess.run([winerun, prefix, ctl] + list(args), capture_output=True, text=True,
                          timeout=60)


def wait(predicate, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def moving():
    return [c for c in commands() if c.startswith('p') and c != ORIGIN]


check('the host drives the seat', wait(lambda: len(moving()) > 50))

# kelmactl stop with no name: every channel of this user (the pipes are listed).
ran = kelmactl('stop')
check('stop finds the channel and the seat holds', ran.returncode == 0 and
      'wine-rig: stopped' in ran.stdout, ran.stdout + ran.stderr)
held = len(commands())
motion = [c for c in commands() if c[0] in 'pa']
check('the last motion before the hold is the origin', motion and motion[-1] == ORIGIN,
      motion[-1] if motion else 'none')
# A second stop confirms the hold again: nothing moved in between (ends on its answer).
ran = kelmactl('stop', 'wine-rig')
check('a second stop confirms the hold', ran.returncode == 0, ran.stdout + ran.stderr)
# The simulator's log may show the ramp's last steps, which encode as the origin already, a
# moment after the stop was confirmed: an origin position moves nothing; any other is motion.
between = [c for c in commands()[held:] if c[0] in 'pa' and c != ORIGIN]
check('no motion command during the hold', not between, ' '.join(between[:5]))

ran = kelmactl('resume', 'wine-rig')
check('resume', ran.returncode == 0 and 'resumed' in ran.stdout, ran.stdout + ran.stderr)
after = len(moving())
check('the seat moves again', wait(lambda: len(moving()) > after + 20))

# The name is the first pipe instance's: a second host asking for it is refused before it opens
# a seat (the pipe cannot be squatted, nor shared).
ran = kelmactl('dashboard', '--port', 'COM99', '--channel', 'wine-rig')
check('a second host for the same name is refused', ran.returncode == 1 and
      'in use' in ran.stderr, ran.stderr)

ran = kelmactl('stop', 'no-such-rig')
check('a channel that is not there: exit 1', ran.returncode == 1, ran.stderr)

# dashboard --attach: the event stream carries the host's cycles.
attached_out = os.path.join(work, 'attached.out')
with open(attached_out, 'w') as out:
    attached = subprocess.Popen([winerun, prefix, ctl, 'dashboard', '--attach', 'wine-rig'],
                                stdout=out, stderr=subprocess.STDOUT)
try:
    address = None

    def announced():
        global address
        with open(attached_out, errors='replace') as f:
            address = re.search(r'http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)', f.read())
        return address is not None

    check('the attached dashboard prints its address', wait(announced))
    if address:
        port, token = int(address.group(1)), address.group(2)
        connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
        connection.request('GET', '/events?token=' + token, headers={'Host': '127.0.0.1:%d' % port})
        response = connection.getresponse()
        cycles = []
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and len(cycles) < 30:
            line = response.fp.readline().decode(errors='replace')
            found = re.search(r'"cycles":(\d+)', line)
            if found:
                cycles.append(int(found.group(1)))
            if '"attached":"wine-rig"' in line:
                results.append(True)
        connection.close()
        check('the attached page gets frames of the host\'s cycles',
              len(cycles) >= 30 and cycles[-1] > cycles[0], str(cycles[:3]) + '...')
finally:
    attached.terminate()
    attached.wait()

print('%d of %d checks passed' % (sum(results), len(results)))
sys.exit(0 if all(results) else 1)
