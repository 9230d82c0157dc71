"""Checks a running kelmactl dashboard from outside (standard library only): its event stream,
a profile change, park, and the refusals. Usage: dashboard_check.py OUTPUT PROFILE WIRE_LOG"""
import http.client
import json
import re
import sys
import time

output, profile, wire = sys.argv[1:4]
deadline = time.monotonic() + 60
address = None
while time.monotonic() < deadline and not address:
    with open(output, errors='replace') as f:
        address = re.search(r'http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)', f.read())
    time.sleep(0.2)
if not address:
    print('FAILED: no address printed')
    sys.exit(1)
port, token = int(address.group(1)), address.group(2)
host = '127.0.0.1:%d' % port
results = []


def check(name, condition, detail=''):
    results.append(bool(condition))
    print(('ok: ' if condition else 'FAILED: ') + name + (' (' + detail + ')' if detail else ''),
          flush=True)


def request(method, path, body=None, headers=None):
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    sent = {'Host': host, 'X-Kelma-Token': token, 'Content-Type': 'application/json'}
    sent.update(headers or {})
    connection.request(method, path, body=json.dumps(body) if body is not None else None,
                       headers={k: v for k, v in sent.items() if v is not None})
    response = connection.getresponse()
    return response.status, response.read().decode()


def frames(seconds):
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    connection.request('GET', '/events?token=' + token, headers={'Host': host})
    response = connection.getresponse()
    got, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        line = response.fp.readline().decode()
        if line.startswith('data: {"now"'):
            got.append(json.loads(line[6:]))
    connection.close()
    return got


deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    seen = frames(0.5)
    if seen and seen[-1]['seat']['ready']:
        break
got = frames(2.0)
check('at least 30 frames a second', len(got) >= 60, '%d in 2 s' % len(got))
check('the seat is running and ready', got and got[-1]['seat']['ready'] and
      got[-1]['seat']['stateName'] == 'Running')
check('the pose moves', len({tuple(f['pose']) for f in got}) > 10)
status, text = request('POST', '/api/profile', {'key': 'inputs.roll.gain', 'value': 2})
with open(profile) as f:
    check('a change is written to the profile', status == 200 and
          json.load(f)['inputs']['roll']['gain'] == 2, text)
status, _ = request('POST', '/api/profile', {'key': 'inputs.roll.gain', 'value': 3},
                    {'X-Kelma-Token': None})
check('no token: 403', status == 403)
status, _ = request('POST', '/api/park', {}, {'Origin': 'http://evil.example'})
check('a foreign Origin: 403', status == 403)
status, _ = request('POST', '/api/park', {})
parked = False
deadline = time.monotonic() + 10
while time.monotonic() < deadline and not parked:
    with open(wire) as f:
        parked = 'pFF000080;' in f.read().split()
    time.sleep(0.1)
check('park sends the origin command', status == 200 and parked)
passed = results.count(True)
print('%d passed, %d failed' % (passed, len(results) - passed))
sys.exit(0 if passed == len(results) else 1)
