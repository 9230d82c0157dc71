"""A small client of Chromium's DevTools protocol over --remote-debugging-pipe (standard library
only): the browser reads commands from its fd 3 and writes answers and events to its fd 4, each
message a JSON text ended by a NUL byte."""
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class DevToolsError(RuntimeError):
    pass


class Browser:
    def __init__(self, program=None):
        program = program or shutil.which('chromium')
        if program is None:
            raise FileNotFoundError('chromium')
        self.profile = tempfile.mkdtemp(prefix='kelma-chromium-')
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def on_the_pipes():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        env = dict(os.environ, HOME=self.profile)
        self.process = subprocess.Popen(
            [program, '--headless', '--no-sandbox', '--disable-gpu', '--remote-debugging-pipe',
             '--user-data-dir=' + self.profile, '--no-first-run', '--no-default-browser-check',
             '--disable-extensions', '--disable-background-networking', '--disable-sync',
             '--disable-component-update', '--disable-default-apps', '--password-store=basic',
             '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
             '--disable-backgrounding-occluded-windows', '--disable-dev-shm-usage',
             'about:blank'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False, preexec_fn=on_the_pipes, env=env)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._next_id = 0
        self._answers = {}
        self._events = []
        self._condition = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        pending = b''
        while True:
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                break
            pending += chunk
            while b'\0' in pending:
                text, pending = pending.split(b'\0', 1)
                message = json.loads(text)
                with self._condition:
                    if 'id' in message:
                        self._answers[message['id']] = message
                    else:
                        self._events.append(message)
                    self._condition.notify_all()
        with self._condition:
            self._answers[None] = {'error': {'message': 'the browser ended'}}
            self._condition.notify_all()

    def send(self, method, params=None, session=None, timeout=30):
        with self._condition:
            self._next_id += 1
            ident = self._next_id
        message = {'id': ident, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self._to_browser, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        with self._condition:
            while ident not in self._answers and None not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise DevToolsError(method + ': no answer in time')
                self._condition.wait(left)
            answer = self._answers.pop(ident, None) or self._answers[None]
        if 'error' in answer:
            raise DevToolsError(method + ': ' + answer['error'].get('message', ''))
        return answer.get('result', {})

    def events(self, session=None):
        with self._condition:
            return [e for e in self._events if session is None or e.get('sessionId') == session]

    def open_page(self, url, width=1280, height=1100):
        target = self.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = self.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        page = Page(self, target, session)
        for domain in ('Runtime.enable', 'Log.enable', 'Page.enable'):
            self.send(domain, session=session)
        self.send('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False},
                  session=session)
        self.send('Page.navigate', {'url': url}, session=session)
        return page

    def close(self):
        try:
            self.send('Browser.close', timeout=5)
        except (DevToolsError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def evaluate(self, expression, timeout=30):
        result = self.browser.send('Runtime.evaluate', {
            'expression': expression, 'returnByValue': True, 'awaitPromise': True},
            session=self.session, timeout=timeout)
        if 'exceptionDetails' in result:
            raise DevToolsError('evaluate: ' + json.dumps(result['exceptionDetails'])[:400])
        return result['result'].get('value')

    def wait_for(self, expression, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        raise DevToolsError('never true: ' + expression)

    def errors(self):
        """The console's errors and the page's uncaught exceptions so far."""
        found = []
        for event in self.browser.events(self.session):
            method, params = event['method'], event.get('params', {})
            if method == 'Runtime.consoleAPICalled' and params.get('type') in ('error', 'assert'):
                found.append('console: ' + json.dumps(params.get('args'))[:300])
            elif method == 'Runtime.exceptionThrown':
                found.append('exception: ' + json.dumps(params.get('exceptionDetails'))[:300])
            elif method == 'Log.entryAdded' and params.get('entry', {}).get('level') == 'error':
                found.append('log: ' + params['entry'].get('text', '')[:300])
        return found

    def bring_to_front(self):
        """Makes it the visible tab: a hidden one draws nothing (no animation frames)."""
        self.browser.send('Page.bringToFront', session=self.session)

    def screenshot(self):
        import base64
        data = self.browser.send('Page.captureScreenshot', {'format': 'png'},
                                 session=self.session)['data']
        return base64.b64decode(data)

    def close(self):
        self.browser.send('Target.closeTarget', {'targetId': self.target})
