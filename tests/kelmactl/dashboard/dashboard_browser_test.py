#!/usr/bin/python3
"""kelmactl dashboard in a real browser (Debian's chromium, headless, over its DevTools pipe)
against the controller simulator on a pseudo-terminal, inside the test sandbox; plus the
dashboard's refusals, checked with plain sockets.

usage: dashboard_browser_test.py KELMACTL SIMULATOR [SCREENSHOT.png]
Prints one line per check and "N passed, N failed"; exit 77 (skipped) without chromium."""
import http.client
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

KELMACTL, SIMULATOR = sys.argv[1], sys.argv[2]
SCREENSHOT = sys.argv[3] if len(sys.argv) > 3 else None
ORIGIN_COMMAND = 'pFF000080;'  # the four-axis controller's origin


class Wire:
    """The commands the simulated controller received, each with the time it was printed."""

    def __init__(self, env):
        self.process = subprocess.Popen([SIMULATOR, '--log-commands'], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=env)
        self.terminal = self.process.stdout.readline().strip()
        self.lock = threading.Lock()
        self.commands = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.commands.append((time.monotonic(), line.strip()))

    def since(self, start):
        with self.lock:
            return [c for t, c in self.commands if t >= start]

    def positions_since(self, start):
        return [c for c in self.since(start) if c.startswith('p')]

    def wait(self, predicate, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Dashboard:
    def __init__(self, args, env, folder):
        self.errors = os.path.join(folder, 'dashboard.err')
        with open(self.errors, 'w') as errors:
            self.process = subprocess.Popen([KELMACTL, 'dashboard'] + args, stdout=subprocess.PIPE,
                                            stderr=errors, text=True, env=env)
        line = self.process.stdout.readline()
        match = re.search(r'(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))', line)
        if not match:
            raise RuntimeError('no address printed: ' + line + self.error_text())
        self.url, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)
        self.host = '127.0.0.1:%d' % self.port

    def request(self, method, path, body=None, headers=None, token=True):
        sent = {'Host': self.host}
        if body is not None:
            sent['Content-Type'] = 'application/json'
            body = json.dumps(body) if not isinstance(body, (str, bytes)) else body
        if token:
            sent['X-Kelma-Token'] = self.token
        sent.update(headers or {})
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in sent.items():
            connection.putheader(name, value)
        if body is not None:
            connection.putheader('Content-Length', str(len(body)))
        connection.endheaders(body.encode() if isinstance(body, str) else body)
        response = connection.getresponse()
        text = response.read().decode(errors='replace')
        connection.close()
        return response.status, text

    def raw(self, data, timeout=10):
        """Sends bytes as they are; returns what came back until the server closed."""
        with socket.create_connection(('127.0.0.1', self.port), timeout=timeout) as s:
            s.sendall(data)
            answer = b''
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            except (ConnectionResetError, socket.timeout):
                pass
        return answer.decode(errors='replace')

    def error_text(self):
        with open(self.errors, errors='replace') as f:
            return f.read()

    def stop(self):
        """Ctrl-C; True when it ended by itself, with exit code 0."""
        self.process.send_signal(2)
        try:
            return self.process.wait(timeout=10) == 0
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return False


def png_colours(data):
    """The number of distinct pixel values of an 8-bit RGB or RGBA PNG (no interlace)."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat, width, height, kind = 8, b'', 0, 0, 0
    while at < len(data):
        length, name = struct.unpack('>I4s', data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if name == b'IHDR':
            width, height, depth, kind = struct.unpack('>IIBB', chunk[:10])
            assert depth == 8 and kind in (2, 6)
        elif name == b'IDAT':
            idat += chunk
        at += 12 + length
    size = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * size
    previous = bytearray(stride)
    colours = set()
    for row in range(height):
        line = raw[row * (stride + 1):(row + 1) * (stride + 1)]
        kind_of_filter, line = line[0], bytearray(line[1:])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up = previous[i]
            corner = previous[i - size] if i >= size else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        if row % 4 == 0:
            for x in range(0, stride, size * 4):
                colours.add(bytes(line[x:x + 3]))
        previous = line
    return len(colours)


def rate_and_latency(page, seconds=2.0):
    """From the page's own timestamps: arrivals per second over the last `seconds`, and the
    cycle-to-page times of those frames (median and largest)."""
    time.sleep(seconds)
    stats = page.evaluate('(() => { const s = window.kelmaStats; const now = Date.now();'
                          ' const i = s.arrivals.findIndex((t) => t > now - %d);'
                          ' return [s.arrivals.slice(i).length, s.latencies.slice(i)]; })()'
                          % int(seconds * 1000))
    count, latencies = stats
    latencies = sorted(latencies)
    return count / seconds, latencies[len(latencies) // 2], latencies[-1]


results = []


def check(name, condition, detail=''):
    results.append(bool(condition))
    print(('ok     ' if condition else 'FAILED ') + name + (': ' + detail if detail else ''),
          flush=True)


def profile_value(path, *keys):
    with open(path) as f:
        value = json.load(f)
    for key in keys:
        value = value.get(key, {}) if isinstance(value, dict) else value[key]
    return value


def set_slider(page, key, value):
    return page.evaluate(
        '(async () => { const input = document.querySelector(\'[data-key="%s"]\');'
        ' input.value = %r; input.dispatchEvent(new Event("change"));'
        ' await new Promise((r) => setTimeout(r, 300)); return document.getElementById("answer").textContent; })()'
        % (key, value))


def main():
    if shutil.which('chromium') is None:
        print('chromium is not installed (tools/setup-deps.sh installs it): skipped')
        return 77
    folder = tempfile.mkdtemp(prefix='kelma-dashboard-test-')
    env = dict(os.environ, TMPDIR=folder, HOME=folder)
    env.pop('KELMA_PROFILE', None)
    profile = os.path.join(folder, 'seat.json')
    subprocess.run([KELMACTL, 'profile', 'new', profile], check=True, env=env,
                   stdout=subprocess.DEVNULL)

    # A listener beyond loopback only with its option: refused before anything is opened.
    for address in ('0.0.0.0:0', '192.0.2.1:0'):
        ran = subprocess.run([KELMACTL, 'dashboard', '--listen', address], env=env,
                             capture_output=True, text=True, timeout=30)
        check('--listen %s without --allow-remote is refused' % address,
              ran.returncode == 2 and '--allow-remote' in ran.stderr and not ran.stdout,
              ran.stderr.strip())
    ran = subprocess.run([KELMACTL, 'dashboard', '--attach'], env=env, capture_output=True,
                         text=True, timeout=30)
    check('--attach with no channel says so', ran.returncode == 1 and 'local channel' in ran.stderr,
          ran.stderr.strip()[:120])

    wire = Wire(env)
    dashboard = Dashboard(['--port', wire.terminal[len('/dev/'):], '--profile', profile, '--demo'],
                          env, folder)
    browser = devtools.Browser()
    pages = []
    try:
        page = browser.open_page(dashboard.url)
        pages.append(page)
        page.wait_for('window.kelmaStats && window.kelmaStats.frames > 30 && '
                      'document.getElementById("ready").textContent === "ready"')
        page.wait_for('document.querySelectorAll("#sliders input").length > 50')
        check('the page shows the seat',
              page.evaluate('document.getElementById("state").textContent') == 'Running' and
              page.evaluate('document.getElementById("serial").textContent') != '-')

        # The demo drive moves the pose: its numbers and the drawing change.
        shot = '[document.getElementById("pose-roll").textContent, document.getElementById("pose-pitch").textContent, document.getElementById("side").toDataURL(), document.getElementById("rear").toDataURL()]'
        first = page.evaluate(shot)
        time.sleep(0.5)
        second = page.evaluate(shot)
        check('the pose numbers change as the drive runs', first[:2] != second[:2],
              '%s -> %s' % (first[:2], second[:2]))
        check('the seat drawings change as the drive runs',
              first[2] != second[2] and first[3] != second[3])

        rate, median, largest = rate_and_latency(page)
        check('one page: at least 30 updates a second, at most 50 ms from the cycle',
              rate >= 30 and largest <= 50,
              '%.1f/s, median %.1f ms, largest %.1f ms' % (rate, median, largest))

        # A slider writes the profile, and the blend reaches the wire: with roll and pitch at
        # gain 0 the demo's motion no longer moves the seat.
        moving = len(set(wire.positions_since(time.monotonic() - 1.0)))
        for key in ('inputs.roll.gain', 'inputs.pitch.gain'):
            answer = set_slider(page, key, 0)
        written = wire.wait(lambda: profile_value(profile, 'inputs', 'roll', 'gain') == 0 and
                            profile_value(profile, 'inputs', 'pitch', 'gain') == 0, 5)
        check('a slider writes the profile file', written, answer)
        changed = time.monotonic()
        still = wire.wait(lambda: len(wire.positions_since(time.monotonic() - 0.5)) > 20 and
                          len(set(wire.positions_since(time.monotonic() - 0.5))) == 1, 10)
        check('after the blend the position commands follow the profile', moving > 5 and still,
              '%d distinct commands in the second before, one for 0.5 s after %.1f s' %
              (moving, time.monotonic() - changed))
        for key in ('inputs.roll.gain', 'inputs.pitch.gain'):
            set_slider(page, key, 1)

        # The cueing mode is a choice: choosing it writes the text the library reads.
        answer = set_slider(page, 'cueing.mode', 'perceived')
        chosen = wire.wait(lambda: profile_value(profile, 'cueing', 'mode') == 'perceived', 5)
        check('the cueing mode choice writes the profile file', chosen, answer)
        set_slider(page, 'cueing.mode', 'classical')

        # Park parks: the origin command goes out; resume moves again.
        clicked = time.monotonic()
        page.evaluate('document.getElementById("park").click()')
        parked = wire.wait(lambda: ORIGIN_COMMAND in wire.since(clicked))
        check('the park button sends the origin command', parked)
        page.wait_for('document.getElementById("parked").textContent !== "moving"', 5)
        resumed = time.monotonic()
        page.evaluate('document.getElementById("resume").click()')
        check('the resume button moves the seat again', wire.wait(
            lambda: len(set(wire.positions_since(resumed)) - {ORIGIN_COMMAND}) > 3))

        # The software stop: the seat ramps to its origin (its last steps may encode as the origin
        # already) and then holds, sending nothing, until resume (whose first motion ends the
        # check).
        clicked = time.monotonic()
        page.evaluate('document.getElementById("stop").click()')
        reached = wire.wait(lambda: ORIGIN_COMMAND in wire.since(clicked), 5)
        try:
            shown = page.wait_for('document.getElementById("parked").textContent === "stopped"', 5)
        except devtools.DevToolsError:
            shown = False
        time.sleep(1.0)
        resumed = time.monotonic()
        page.evaluate('document.getElementById("resume").click()')
        moved = wire.wait(lambda: len(set(wire.positions_since(resumed)) - {ORIGIN_COMMAND}) > 3)
        with wire.lock:
            before_resume = [(t, c) for t, c in wire.commands if clicked <= t < resumed]
        at_origin = [i for i, (_, c) in enumerate(before_resume) if c == ORIGIN_COMMAND]
        held = before_resume[at_origin[0]:] if at_origin else []
        quiet = [c for t, c in held if t >= resumed - 0.5]
        check('the stop button: origin, then nothing until resume; the page says "stopped"',
              reached and moved and shown and all(c == ORIGIN_COMMAND for _, c in held) and
              not quiet, '%d origin commands, then %d in the 0.5 s before resume' %
              (len(held), len(quiet)))

        # Five pages at once, each at 30 updates a second or more.
        for _ in range(4):
            pages.append(browser.open_page(dashboard.url))
        for other in pages:
            other.wait_for('window.kelmaStats && window.kelmaStats.frames > 30')
        measured = [rate_and_latency(p, 2.0) for p in pages]
        check('five pages: each at least 30 updates a second, at most 50 ms from the cycle',
              all(r >= 30 and big <= 50 for r, _, big in measured),
              ', '.join('%.0f/s %.0f ms' % (r, big) for r, _, big in measured))

        # A page that stops reading: the others and the seat go on; it is dropped.
        before = len(wire.positions_since(time.monotonic() - 2.0)) / 2.0
        stalled = socket.socket()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.connect(('127.0.0.1', dashboard.port))
        stalled.sendall(('GET /events?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n' %
                         (dashboard.token, dashboard.host)).encode())
        stall_start = time.monotonic()
        measured = [rate_and_latency(p, 3.0) for p in pages[:2]] + [rate_and_latency(p, 0.5) for p in pages[2:]]
        during = len(wire.positions_since(stall_start)) / (time.monotonic() - stall_start)
        check('a page that stops reading slows no other page',
              all(r >= 30 and big <= 50 for r, _, big in measured),
              ', '.join('%.0f/s %.0f ms' % (r, big) for r, _, big in measured))
        # The demo writes 100 packets a second: the seat goes on sending a position for each.
        check('a page that stops reading does not slow the seat', during >= 0.8 * min(before, 100),
              '%.0f position commands/s before, %.0f while it stalled' % (before, during))
        # Unread for long enough that its buffers are full and the write stalls (about 8 s);
        # what was sent before is then read, and the stream ends.
        while time.monotonic() < stall_start + 9:
            time.sleep(0.2)
        stalled.settimeout(10)
        received, ended = 0, False
        try:
            while True:
                chunk = stalled.recv(65536)
                if not chunk:
                    ended = True
                    break
                received += len(chunk)
        except (ConnectionResetError, socket.timeout):
            ended = True
        stalled.close()
        check('the stalled page is dropped', ended, '%d bytes had been sent to it' % received)

        # At most 8 pages: the ninth event stream is refused.
        streams, refused = [], None
        for _ in range(8):
            s = socket.create_connection(('127.0.0.1', dashboard.port))
            s.sendall(('GET /events?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n' %
                       (dashboard.token, dashboard.host)).encode())
            s.settimeout(5)
            head = s.recv(200).decode(errors='replace')
            streams.append(s)
            if ' 503 ' in head.split('\r\n')[0]:
                refused = len(streams) + len(pages)
                break
        for s in streams:
            s.close()
        check('at most 8 pages watch at once', refused == 9, 'refused the %s.' % refused)

        # The screenshot for docs/dashboard.md.
        pages[0].bring_to_front()
        time.sleep(0.5)
        image = pages[0].screenshot()
        colours = png_colours(image)
        if SCREENSHOT:
            with open(SCREENSHOT, 'wb') as f:
                f.write(image)
        check('the screenshot is not blank', colours > 20, '%d colours' % colours)

        # Security: no token, a foreign Origin or a foreign Host are refused and change nothing.
        with open(profile, 'rb') as f:
            before_bytes = f.read()
        change = {'key': 'inputs.roll.gain', 'value': 3}
        refusals = [
            dashboard.request('POST', '/api/profile', change, token=False),
            dashboard.request('POST', '/api/profile', change, {'X-Kelma-Token': 'f' * 32}),
            dashboard.request('POST', '/api/profile', change, {'Origin': 'http://evil.example'}),
            dashboard.request('POST', '/api/profile', change, {'Origin': 'http://127.0.0.1:1'}),
            dashboard.request('POST', '/api/profile', change, {'Host': 'evil.example:%d' % dashboard.port}),
            dashboard.request('GET', '/events', token=False),
            dashboard.request('GET', '/?token=' + dashboard.token, token=False,
                              headers={'Host': 'rebound.example:%d' % dashboard.port}),
            dashboard.request('POST', '/api/park', {}, {'Origin': 'http://evil.example'}),
            dashboard.request('POST', '/api/park', {}, token=False),
        ]
        with open(profile, 'rb') as f:
            after_bytes = f.read()
        check('no token, a foreign Origin or Host: 403',
              all(status == 403 for status, _ in refusals), str([s for s, _ in refusals]))
        check('the refused requests changed no file', before_bytes == after_bytes)
        # The refused parks sent nothing: the origin command comes only with the accepted one.
        refused_at = time.monotonic()
        status, _ = dashboard.request('POST', '/api/park', {})
        wire.wait(lambda: ORIGIN_COMMAND in wire.since(refused_at))
        commands = wire.since(refused_at - 1.0)
        first_origin = commands.index(ORIGIN_COMMAND) if ORIGIN_COMMAND in commands else -1
        check('the refused parks moved nothing', status == 200 and first_origin >= 0 and
              len(commands) - first_origin < len(wire.since(refused_at)) + 1,
              'origin first seen at command %d' % first_origin)
        dashboard.request('POST', '/api/resume', {})

        # Bad input: 4xx and a clear message, never a half-written profile.
        bad = [
            ('malformed HTTP', dashboard.raw(b'HELLO THERE\r\n\r\n'), '400'),
            ('huge header', dashboard.raw(('GET / HTTP/1.1\r\nHost: %s\r\nX-Big: %s\r\n\r\n' %
                                           (dashboard.host, 'a' * 20000)).encode()), '431'),
            ('huge body', dashboard.raw(('POST /api/profile HTTP/1.1\r\nHost: %s\r\nX-Kelma-Token: %s\r\n'
                                         'Content-Type: application/json\r\nContent-Length: 200000\r\n\r\n' %
                                         (dashboard.host, dashboard.token)).encode() + b'{' * 200000), '413'),
        ]
        for name, answer, code in bad:
            check(name + ': ' + code, answer.startswith('HTTP/1.1 ' + code), answer[:60].replace('\r\n', ' '))
        values = [({'key': 'inputs.roll.gain', 'value': 5}, 'outside 0 to 4'),
                  ({'key': 'inputs.roll.gain', 'value': -1}, 'outside'),
                  ({'key': 'inputs.roll.gain', 'value': 'abc'}, 'takes a number'),
                  ('{"key": "inputs.roll.gain", "value": 1e999}', 'beyond the range'),
                  ('{"key": "inputs.roll.gain", "value": NaN}', 'no JSON'),
                  ({'key': 'inputs.roll.invert', 'value': 1}, 'true or false'),
                  ({'key': 'cueing.tiltWn', 'value': 0}, 'excluded'),
                  ({'key': 'outputs.axis1.min', 'value': 1}, 'below'),
                  ({'key': 'inputs.roll.gian', 'value': 1}, 'No profile key'),
                  ({'value': 1}, 'names its'),
                  ('not json', 'no JSON')]
        for body, words in values:
            status, text = dashboard.request('POST', '/api/profile', body)
            check('refused value %s: 400 "%s"' % (str(body)[:50], words),
                  status == 400 and words in text, '%d %s' % (status, text[:100]))
        with open(profile, 'rb') as f:
            check('the refused values changed nothing', f.read() == before_bytes)

        os.chmod(profile, 0o444)
        status, text = dashboard.request('POST', '/api/profile', {'key': 'inputs.roll.gain', 'value': 2})
        os.chmod(profile, 0o644)
        check('a read-only profile: 409 and a clear message',
              status == 409 and 'read-only' in text, text[:100])
        os.rename(profile, profile + '.away')
        status, text = dashboard.request('POST', '/api/profile', {'key': 'inputs.roll.gain', 'value': 2})
        gone = not os.path.exists(profile)
        os.rename(profile + '.away', profile)
        check('a deleted profile: 409, and no file made', status == 409 and 'gone' in text and gone,
              text[:100])
        with open(profile, 'rb') as f:
            check('the profile is as before', f.read() == before_bytes)

        # Many writes while another reader reads the file: every read is a whole profile.
        stop = threading.Event()
        torn = []

        def read_all_the_time():
            while not stop.is_set():
                with open(profile, 'rb') as f:
                    data = f.read()
                try:
                    json.loads(data)
                except ValueError:
                    torn.append(len(data))

        reader = threading.Thread(target=read_all_the_time)
        reader.start()
        statuses = [dashboard.request('POST', '/api/profile',
                                      {'key': 'inputs.roll.smoothingTau', 'value': (i % 10) / 10})[0]
                    for i in range(200)]
        stop.set()
        reader.join()
        check('200 writes: each answered 200, no read saw half a file',
              statuses.count(200) == 200 and not torn,
              '%d answered 200, %d torn reads' % (statuses.count(200), len(torn)))

        # Edits by hand (each a whole file put in place) racing the page's writes: every answer
        # is 200 or 409 (the file changed meanwhile, nothing written), and the file stays whole.
        stop.clear()
        hand_edits = [0]

        def edit_by_hand():
            with open(profile) as f:
                document = json.load(f)
            while not stop.is_set():
                hand_edits[0] += 1
                document['inputs']['yaw'] = {'gain': (hand_edits[0] % 4) / 4}
                with open(profile + '.hand', 'w') as f:
                    json.dump(document, f)
                os.replace(profile + '.hand', profile)

        editor = threading.Thread(target=edit_by_hand)
        editor.start()
        statuses = [dashboard.request('POST', '/api/profile',
                                      {'key': 'inputs.roll.smoothingTau', 'value': (i % 10) / 10})
                    for i in range(200)]
        stop.set()
        editor.join()
        with open(profile) as f:
            whole = isinstance(json.load(f), dict)
        codes = sorted(set(status for status, _ in statuses))
        conflicts = [text for status, text in statuses if status == 409]
        check('writes racing edits by hand: 200 or 409, the file whole',
              set(codes) <= {200, 409} and whole and
              all('changed by another program' in text for text in conflicts),
              '%d hand edits, %d answered 200, %d 409' %
              (hand_edits[0], codes.count(200) and [s for s, _ in statuses].count(200),
               len(conflicts)))

        # A flood of connections: the extra ones are closed, and the dashboard still answers.
        flood = []
        for _ in range(60):
            try:
                flood.append(socket.create_connection(('127.0.0.1', dashboard.port), timeout=2))
            except OSError:
                break
        for s in flood:
            s.close()
        status, _ = dashboard.request('GET', '/api/profile')
        check('a flood of connections: the dashboard still answers', status == 200)

        # Save under a new name and choose it.
        status, text = dashboard.request('POST', '/api/profile/save', {'name': 'softer'})
        saved = os.path.join(folder, 'softer.json')
        check('save as a new profile', status == 200 and os.path.exists(saved), text[:100])
        status, text = dashboard.request('POST', '/api/profile/save', {'name': 'softer'})
        check('save never replaces a file', status == 409, text[:100])
        status, text = dashboard.request('POST', '/api/profile/save', {'name': '../up'})
        check('save refuses a name that is a path', status == 400, text[:100])
        status, text = dashboard.request('POST', '/api/profile/choose', {'name': 'softer'})
        try:
            active = pages[0].wait_for('document.getElementById("profile").textContent.endsWith("softer.json")', 5)
        except devtools.DevToolsError:
            active = False
        check('choose the saved profile', status == 200 and active,
              text[:80] + ' / the page shows ' + str(pages[0].evaluate('document.getElementById("profile").textContent')))

        for p in pages:
            errors = p.errors()
            if errors:
                break
        check('no console errors on any page', not any(p.errors() for p in pages),
              '; '.join(errors)[:300])
        browser.close()
        browser = None
        ended = dashboard.stop()
        errors = dashboard.error_text()
        check('Ctrl-C ends the dashboard (exit 0)', ended)
        check('kelmactl printed no error and no sanitizer report', not errors.strip(), errors[:2000])

        # kelmactl play --dashboard: the same page for the seat that play drives.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind(('127.0.0.1', 0))
            udp_port = probe.getsockname()[1]
        play = subprocess.Popen([KELMACTL, 'play', '--game', 'forza', '--listen', str(udp_port),
                                 '--port', wire.terminal[len('/dev/'):], '--dashboard'],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        address = None
        for line in play.stdout:
            address = re.search(r'http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)', line)
            if address:
                break
        frames = []
        if address:
            connection = http.client.HTTPConnection('127.0.0.1', int(address.group(1)), timeout=10)
            connection.request('GET', '/events?token=' + address.group(2),
                               headers={'Host': '127.0.0.1:' + address.group(1)})
            response = connection.getresponse()
            end = time.monotonic() + 1.0
            while time.monotonic() < end:
                line = response.fp.readline().decode()
                if line.startswith('data: {"now"'):
                    frames.append(json.loads(line[6:]))
            connection.close()
        play.send_signal(2)
        threading.Thread(target=play.stdout.read, daemon=True).start()
        play_ended = play.wait(timeout=15)
        check('kelmactl play --dashboard serves the page of its seat',
              len(frames) >= 30 and frames[-1]['seat']['serial'] != '' and play_ended == 0,
              '%d frames in 1 s, exit %s' % (len(frames), play_ended))
    finally:
        if browser:
            browser.close()
        dashboard.stop()
        wire.stop()
        shutil.rmtree(folder, ignore_errors=True)
    passed = results.count(True)
    print('%d passed, %d failed' % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == '__main__':
    sys.exit(main())
