// The dashboard page: reads the seat's frames from the event stream and draws them; sends the
// profile's changes and park / resume / stop with this run's token.
'use strict';
(function () {
  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);
  const colors = ['#e8554e', '#4fb36a', '#5b9ee8', '#e0a030', '#b36ad6', '#4ac6c6'];
  const traceSeconds = 10;
  const deg = 180 / Math.PI;

  // What the page measures of its own frames: arrivals, and the time from the cycle to here.
  const stats = { frames: 0, first: 0, last: 0, latencies: [], arrivals: [] };
  window.kelmaStats = stats;

  let latest = null;
  let drawn = 0;
  let outputs = [];  // [min, max] per actuator, from the profile
  const samples = [];  // [t ms, roll, pitch, yaw, surge, sway, heave, ax, ay, az, rr, rp, ry]

  function show(message) { $('answer').textContent = message || ''; }

  async function post(path, body) {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kelma-Token': token },
      body: JSON.stringify(body),
    });
    let answer = {};
    try { answer = await response.json(); } catch (error) { answer = { message: response.statusText }; }
    show(answer.message);
    return { ok: response.ok, answer: answer };
  }

  async function get(path) {
    const response = await fetch(path + (path.includes('?') ? '&' : '?') + 'token=' + token);
    return { ok: response.ok, answer: await response.json() };
  }

  function badge(id, text, kind) {
    const element = $(id);
    element.textContent = text;
    element.className = 'badge ' + kind;
  }

  function onFrame(frame) {
    const now = Date.now();
    stats.frames += 1;
    if (!stats.first) stats.first = now;
    stats.last = now;
    stats.arrivals.push(now);
    stats.latencies.push(now - frame.now + frame.age);
    if (stats.arrivals.length > 4000) { stats.arrivals.shift(); stats.latencies.shift(); }
    latest = frame;
    for (const sample of frame.samples) samples.push(sample);
    if (samples.length) {
      const newest = samples[samples.length - 1][0];
      while (samples.length && samples[0][0] < newest - traceSeconds * 1000) samples.shift();
    }
    for (const message of frame.log) addMessage(message);
  }

  // [level, text]: 0 error, 1 warning, 2 information, 3 debug.
  function addMessage([level, text]) {
    const item = document.createElement('li');
    item.textContent = text;
    item.className = ['error', 'warning', 'info', 'debug'][level] || '';
    const log = $('log');
    log.appendChild(item);
    while (log.children.length > 200) log.removeChild(log.firstChild);
    log.scrollTop = log.scrollHeight;
  }

  function text(id, value) {
    const element = $(id);
    if (element.textContent !== value) element.textContent = value;
  }

  function drawSeat(canvas, angle, shift, lift) {
    const context = canvas.getContext('2d');
    const w = canvas.width;
    const h = canvas.height;
    context.clearRect(0, 0, w, h);
    const metre = 400;  // px per metre: 0.1 m is 40 px
    const baseY = h - 24;
    context.fillStyle = '#39424e';
    context.fillRect(w / 2 - 90, baseY, 180, 10);
    const cx = w / 2 + shift * metre;
    const cy = baseY - 80 - lift * metre;
    const half = 80;
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    const at = (x, y) => [cx + x * c - y * s, cy + x * s + y * c];
    context.strokeStyle = '#8b98a5';
    context.lineWidth = 3;
    for (const x of [-half * 0.8, half * 0.8]) {
      const [px, py] = at(x, 0);
      context.beginPath();
      context.moveTo(w / 2 + x * 0.9, baseY);
      context.lineTo(px, py);
      context.stroke();
    }
    context.strokeStyle = '#3d8bd4';
    context.lineWidth = 6;
    context.beginPath();
    const [ax, ay] = at(-half, 0);
    const [bx, by] = at(half, 0);
    context.moveTo(ax, ay);
    context.lineTo(bx, by);
    context.stroke();
    // The seat on the platform: its back towards the rear (left) end.
    context.fillStyle = '#dde3ea';
    context.beginPath();
    const corners = [[-40, -6], [30, -6], [30, -22], [-28, -22], [-34, -70], [-46, -70]];
    corners.forEach(([x, y], i) => { const [px, py] = at(x, y); i ? context.lineTo(px, py) : context.moveTo(px, py); });
    context.closePath();
    context.fill();
  }

  function drawTrace(canvas, columns, scale) {
    const context = canvas.getContext('2d');
    const w = canvas.width;
    const h = canvas.height;
    context.clearRect(0, 0, w, h);
    context.strokeStyle = '#2b323b';
    context.lineWidth = 1;
    context.beginPath();
    context.moveTo(0, h / 2);
    context.lineTo(w, h / 2);
    for (let second = 1; second < traceSeconds; second += 1) {
      context.moveTo((w * second) / traceSeconds, 0);
      context.lineTo((w * second) / traceSeconds, h);
    }
    context.stroke();
    if (!samples.length) return;
    const newest = samples[samples.length - 1][0];
    columns.forEach(([column, factor], index) => {
      context.strokeStyle = colors[index];
      context.lineWidth = 1.5;
      context.beginPath();
      samples.forEach((sample, i) => {
        const x = w - ((newest - sample[0]) / (traceSeconds * 1000)) * w;
        const y = h / 2 - (sample[column] * factor / scale) * (h / 2 - 2);
        i ? context.lineTo(x, y) : context.moveTo(x, y);
      });
      context.stroke();
    });
  }

  function drawBars(frame) {
    const bars = $('bars');
    const count = frame.targets.length;
    if (bars.querySelectorAll('.bar').length !== count) {
      bars.textContent = count ? '' : 'No position sent yet.';
      for (let i = 0; i < count; i += 1) {
        const bar = document.createElement('div');
        bar.className = 'bar';
        bar.innerHTML = '<span>axis' + (i + 1) + '</span><div class="track"><div class="fill"></div>' +
          '<div class="limit"></div><div class="limit"></div></div><b>-</b>';
        bars.appendChild(bar);
      }
    }
    for (let i = 0; i < count; i += 1) {
      const bar = bars.children[i];
      const value = frame.targets[i];
      bar.querySelector('.fill').style.width = (value * 100).toFixed(1) + '%';
      const [low, high] = outputs[i] || [0, 1];
      const limits = bar.querySelectorAll('.limit');
      limits[0].style.left = (low * 100).toFixed(1) + '%';
      limits[1].style.left = 'calc(' + (high * 100).toFixed(1) + '% - 2px)';
      bar.querySelector('b').textContent = value.toFixed(3);
    }
  }

  function draw() {
    requestAnimationFrame(draw);
    if (!latest || drawn === stats.frames) return;
    drawn = stats.frames;
    const frame = latest;
    const seat = frame.seat;
    badge('state', seat.stateName, seat.running ? (seat.state === 7 ? 'good' : 'warn') : 'bad');
    badge('ready', seat.ready ? 'ready' : 'not ready', seat.ready ? 'good' : 'warn');
    // The cycle's flags (kelma.h): 1 << 9 a software stop holds the seat, 1 << 7 on the way to
    // the origin.
    const stopped = (seat.flags & (1 << 9)) !== 0;
    const parking = (seat.flags & (1 << 7)) !== 0;
    badge('parked', stopped ? 'stopped' : seat.parked ? 'parked' : parking ? 'parking' :
      seat.origin ? 'at origin' : 'moving', stopped ? 'bad' : seat.parked || parking || seat.origin ? 'warn' : 'good');
    text('port', (seat.attached ? 'channel ' + seat.attached + ': ' : '') + (seat.port || '-'));
    text('serial', seat.serial || '-');
    text('link', ['none', 'serial', 'LAN'][seat.link] || '-');
    text('profile', frame.profile || 'none');
    const [roll, pitch, yaw, surge, sway, heave] = frame.pose;
    text('pose-roll', (roll * deg).toFixed(2) + '°');
    text('pose-pitch', (pitch * deg).toFixed(2) + '°');
    text('pose-yaw', (yaw * deg).toFixed(2) + '°');
    text('pose-surge', (surge * 1000).toFixed(1) + ' mm');
    text('pose-sway', (sway * 1000).toFixed(1) + ' mm');
    text('pose-heave', (heave * 1000).toFixed(1) + ' mm');
    drawSeat($('side'), -pitch, surge, heave);
    drawSeat($('rear'), roll, -sway, heave);
    drawBars(frame);
    const c = frame.counters;
    text('c-rate', c.rate.toFixed(0));
    text('c-cycles', String(c.cycles));
    text('c-clamps', String(c.clamps));
    text('c-parks', String(c.parks));
    text('c-reconnections', String(c.reconnections));
    text('c-safety', String(c.safety));
    drawTrace($('trace-in'), [[7, 1], [8, 1], [9, 1]], 20);
    drawTrace($('trace-out'), [[1, deg], [2, deg], [3, deg], [4, 100], [5, 100], [6, 100]], 15);
    const recent = stats.arrivals.filter((t) => t > Date.now() - 1000).length;
    text('rate', recent + ' updates/s, ' + stats.latencies[stats.latencies.length - 1].toFixed(0) +
      ' ms from the cycle to this page');
  }

  // The profile's keys as sliders, switches and choices, grouped by their first two parts.
  async function loadProfile() {
    const { ok, answer } = await get('api/profile');
    const sliders = $('sliders');
    sliders.textContent = '';
    if (!ok) { $('profile-note').textContent = answer.message; return; }
    $('profile-note').textContent = 'Each change is written to ' + answer.path +
      ' and blended in by the seat over a second.';
    outputs = [];
    for (let axis = 1; axis <= 6; axis += 1) {
      outputs.push([answer.values['outputs.axis' + axis + '.min'], answer.values['outputs.axis' + axis + '.max']]);
    }
    for (const key of answer.keys) {
      const row = document.createElement('div');
      row.className = 'slider';
      const label = document.createElement('label');
      label.textContent = key.name;
      const input = document.createElement(key.choices ? 'select' : 'input');
      input.dataset.key = key.name;
      const output = document.createElement('output');
      const value = answer.values[key.name];
      if (key.choices) {
        for (const choice of key.choices) {
          const option = document.createElement('option');
          option.value = option.textContent = choice;
          option.selected = choice === value;
          input.appendChild(option);
        }
      } else if (key.switch) {
        input.type = 'checkbox';
        input.checked = value;
        output.textContent = value ? 'on' : 'off';
      } else {
        const step = (key.high - key.low) / 400;
        input.type = 'range';
        input.min = key.lowExcluded ? key.low + step : key.low;
        input.max = key.high;
        input.step = step;
        input.value = value;
        output.textContent = Number(value).toPrecision(3);
        input.addEventListener('input', () => { output.textContent = Number(input.value).toPrecision(3); });
      }
      input.addEventListener('change', async () => {
        const sent = key.choices ? input.value : key.switch ? input.checked : Number(input.value);
        if (key.switch) output.textContent = sent ? 'on' : 'off';
        const result = await post('api/profile', { key: key.name, value: sent });
        if (!result.ok) loadProfile();
        else if (key.name.startsWith('outputs.')) loadProfile();
      });
      row.append(label, input, output);
      sliders.appendChild(row);
    }
    loadNames();
  }

  async function loadNames() {
    const { answer } = await get('api/profiles');
    const choose = $('choose');
    choose.textContent = '';
    for (const name of answer.names || []) {
      const option = document.createElement('option');
      option.value = option.textContent = name;
      option.selected = name === answer.active;
      choose.appendChild(option);
    }
  }

  $('park').addEventListener('click', () => post('api/park', {}));
  $('resume').addEventListener('click', () => post('api/resume', {}));
  $('stop').addEventListener('click', () => post('api/stop', {}));
  $('save').addEventListener('click', async () => {
    const result = await post('api/profile/save', { name: $('save-name').value });
    if (result.ok) loadNames();
  });
  $('choose-button').addEventListener('click', async () => {
    const result = await post('api/profile/choose', { name: $('choose').value });
    if (result.ok) loadProfile();
  });

  const events = new EventSource('events?token=' + token);
  events.addEventListener('hello', (event) => {
    const hello = JSON.parse(event.data);
    for (const message of hello.log) addMessage(message);
  });
  events.onmessage = (event) => onFrame(JSON.parse(event.data));
  loadProfile();
  requestAnimationFrame(draw);
}());
