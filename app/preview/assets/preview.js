// The preview page: builds the settings panel from the filter's record and the controls the
// plug-in created, sends every change to the host program and shows what comes back. The
// server's state is the one truth: every open page follows it through the event stream, and a
// change the server refuses springs back.
'use strict';

const WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_COMMAND = 0x111, WM_MOUSEWHEEL = 0x20a;
// Virtual-key codes and scan codes of the keys the page passes on.
const KEYS = {
  ArrowLeft: [0x25, 0x4b, true], ArrowUp: [0x26, 0x48, true], ArrowRight: [0x27, 0x4d, true],
  ArrowDown: [0x28, 0x50, true], Home: [0x24, 0x47, true], End: [0x23, 0x4f, true],
  PageUp: [0x21, 0x49, true], PageDown: [0x22, 0x51, true], Enter: [0x0d, 0x1c, false],
  Escape: [0x1b, 0x01, false], ' ': [0x20, 0x39, false],
};
const ROW = 24, CHECK_ROW = 20;

// The token comes in the printed address once; the tab keeps it (in memory and in its own
// session storage, which no other tab or site sees) and takes it out of the address bar. It
// travels in a request header only.
const params = new URLSearchParams(location.search);
const token = params.get('token') || sessionStorage.getItem('quenlor-token') || '';
if (params.has('token')) {
  sessionStorage.setItem('quenlor-token', token);
  history.replaceState(null, '', '/');
}

const $ = (id) => document.getElementById(id);
let state = null;           // the server's state, as last heard
let view = null;            // the frame shown
const images = { original: null, filtered: null, originalFrame: -1 };
let busy = false, wantedFrame = null;
// The frame this tab asked for and waits for, and whether the status line tells a decoding.
let askedFrame = null, decodingShown = false;
const edits = new Map();    // controls changed here and not yet sent: 's3' / 'c1' -> value
const inFlight = new Set(); // controls sent and not yet answered
let stopped = false;
// Where the time of each new picture goes, for the latency bench: request to reply, reply to
// pictures in hand, and the paint.
window.quenlorTimes = [];
let asked = 0;

class Refused extends Error {
  constructor(message, status) { super(message); this.status = status; }
}

async function call(path, body) {
  let res;
  try {
    res = await fetch(path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Quenlor-Token': token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
    });
  } catch (e) {
    serverGone();
    throw new Refused('the preview server is not answering: quenlor preview has stopped', 0);
  }
  if (!res.ok) {
    const data = await res.json().catch(() => ({ error: res.statusText }));
    throw new Refused(data.error || res.statusText, res.status);
  }
  return res;
}
const callJson = async (path, body) => (await call(path, body)).json();

async function loadImage(kind, serial) {
  const bytes = await (await call(`/api/image?kind=${kind}&serial=${serial}`)).arrayBuffer();
  return new ImageData(new Uint8ClampedArray(bytes), state.width, state.height);
}

function noAccess(why) {
  const box = $('no-access');
  const address = `${location.origin}/?token=…`;
  box.textContent = '';
  box.append(`${why} Open the address that quenlor preview printed in its terminal (`,
    Object.assign(document.createElement('code'), { textContent: address }), ').');
  box.hidden = false;
  $('app').hidden = true;
}

function serverGone() {
  if (stopped) return;
  stopped = true;
  channel.postMessage({ type: 'gone' });
  const banner = $('banner');
  banner.textContent = 'The preview server has stopped (quenlor preview is no longer running): nothing here can ' +
    'change any more. Start it again and open the address it prints.';
  banner.hidden = false;
  for (const el of document.querySelectorAll('#app input, #app button, #app select')) el.disabled = true;
}

// The time a frame is shown: the file's own, else from the frame rate.
function timecode(frame, seconds) {
  const [num, den] = state.fps;
  const ms = Math.round(seconds !== undefined ? seconds * 1000 : frame * den * 1000 / num);
  const pad = (v, n) => String(v).padStart(n, '0');
  return `${pad(Math.floor(ms / 3600000), 2)}:${pad(Math.floor(ms / 60000) % 60, 2)}:` +
         `${pad(Math.floor(ms / 1000) % 60, 2)}.${pad(ms % 1000, 3)}`;
}

function explain(s, extra) {
  const alias = s.alias ? ` (${s.alias})` : '';
  return `${s.name}${alias}${s.description ? `: ${s.description}` : ''}${extra ? `. ${extra}` : ''}`;
}

function showHelp(text) { $('help').textContent = text; }

// A change the server refused: the control takes the server's value again and says why, beside it.
function refusedAt(key, message) {
  const el = document.querySelector(`[data-key="${key}"]`);
  if (!el) return;
  const row = el.closest('.row, .check');
  const alias = row.querySelector('.alias');
  alias.textContent = `refused: ${message}`;
  showHelp(`${row.querySelector('.name, .check-name').textContent}: refused, ${message}; it shows the server's value again`);
  alias.title = message;
  alias.classList.add('refused');
  row.classList.remove('snapped');
  void row.offsetWidth;
  row.classList.add('snapped');
  clearTimeout(alias.timer);
  alias.timer = setTimeout(() => {
    alias.textContent = alias.dataset.alias;
    alias.title = '';
    alias.classList.remove('refused');
  }, 6000);
  syncControls();
}

function buildPanel() {
  const panel = $('panel');
  panel.textContent = '';
  let bottom = 0, right = 0;
  state.sliders.forEach((s, i) => {
    const row = document.createElement('div');
    row.className = 'row';
    row.style.top = `${4 + i * ROW}px`;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = s.name;
    const alias = document.createElement('span');
    alias.className = 'alias';
    alias.textContent = alias.dataset.alias = s.alias;
    const input = document.createElement('input');
    Object.assign(input, { type: 'range', min: s.min, max: s.max, step: 1, value: s.value });
    input.dataset.key = `s${i}`;
    input.setAttribute('aria-label', s.name);
    input.title = explain(s, `${s.min} … ${s.max}, default ${s.default}`);
    name.title = `${input.title} (double-click: back to the default)`;
    const value = document.createElement('span');
    value.className = 'value';
    input.addEventListener('input', () => {
      change(`s${i}`, Number(input.value));
      showValue(i);
    });
    name.addEventListener('dblclick', () => {
      input.value = s.default;
      input.dispatchEvent(new Event('input'));
    });
    for (const el of [row, input]) {
      el.addEventListener('mouseenter', () => showHelp(input.title));
      el.addEventListener('focus', () => showHelp(input.title));
    }
    row.append(name, alias, input, value);
    panel.append(row);
    bottom = Math.max(bottom, 4 + (i + 1) * ROW);
  });
  const checkTop = bottom + 8;
  state.checks.forEach((c, i) => {
    const label = document.createElement('label');
    label.className = 'check';
    label.style.top = `${checkTop + i * CHECK_ROW}px`;
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = c.value === 1;
    box.dataset.key = `c${i}`;
    box.addEventListener('change', () => change(`c${i}`, box.checked ? 1 : 0));
    const name = document.createElement('span');
    name.className = 'check-name';
    name.textContent = c.name;
    const alias = document.createElement('span');
    alias.className = 'alias';
    alias.textContent = alias.dataset.alias = c.alias;
    label.title = explain(c, `default ${c.default ? 'on' : 'off'}`);
    label.addEventListener('mouseenter', () => showHelp(label.title));
    box.addEventListener('focus', () => showHelp(label.title));
    label.append(box, name, alias);
    panel.append(label);
    bottom = Math.max(bottom, checkTop + (i + 1) * CHECK_ROW);
  });
  // The plug-in's own controls, where and as large as it made them.
  for (const c of state.controls) {
    const el = document.createElement(c.class.toUpperCase() === 'BUTTON' ? 'button' : 'div');
    el.className = 'plugin-control';
    if (el.tagName === 'BUTTON') el.type = 'button';
    el.textContent = c.caption;
    el.dataset.controlId = c.id;
    Object.assign(el.style, { left: `${c.x}px`, top: `${c.y}px`, width: `${c.width}px`, height: `${c.height}px` });
    if (c.font) {
      el.style.fontSize = `${Math.abs(c.font.height)}px`;
      el.style.fontWeight = c.font.weight;
      el.style.fontFamily = `"${c.font.face}", "MS PGothic", sans-serif`;
    }
    if (el.tagName === 'BUTTON') {
      el.title = `${c.caption}: the plug-in's own button`;
      el.addEventListener('click', () => pressControl(c, el));
      el.addEventListener('mouseenter', () => showHelp(el.title));
    }
    panel.append(el);
    bottom = Math.max(bottom, c.y + c.height);
    right = Math.max(right, c.x + c.width);
  }
  // Check boxes keep clear of the plug-in's controls beside them.
  for (const label of panel.querySelectorAll('.check')) {
    const top = parseFloat(label.style.top);
    let limit = right;
    for (const c of state.controls) if (c.y < top + CHECK_ROW && c.y + c.height > top && c.x > 6) limit = Math.min(limit, c.x - 4);
    label.style.maxWidth = `${limit - 6}px`;
  }
  panel.style.height = `${bottom + 8}px`;
  panel.dataset.right = right;
  fitPanel();
}

// The panel is as wide as its rows (narrower in a small window) and the plug-in's controls.
function fitPanel() {
  const panel = $('panel');
  let right = Number(panel.dataset.right);
  for (const row of panel.querySelectorAll('.row')) right = Math.max(right, row.offsetWidth);
  panel.style.width = `${right + 8}px`;
  $('settings').style.width = `${right + 14}px`;
}

function showValue(i) {
  const s = state.sliders[i];
  const input = document.querySelector(`[data-key="s${i}"]`);
  const value = input.parentElement.querySelector('.value');
  value.textContent = input.value;
  value.classList.toggle('changed', Number(input.value) !== s.default);
}

// Every control shows the server's value, but for those this page is changing right now.
function syncControls() {
  state.sliders.forEach((s, i) => {
    const key = `s${i}`;
    if (edits.has(key) || inFlight.has(key)) return;
    const input = document.querySelector(`[data-key="${key}"]`);
    if (Number(input.value) !== s.value) input.value = s.value;
    showValue(i);
  });
  state.checks.forEach((c, i) => {
    const key = `c${i}`;
    if (edits.has(key) || inFlight.has(key)) return;
    document.querySelector(`[data-key="${key}"]`).checked = c.value === 1;
  });
}

function setStatus(text, error = false) {
  const el = $('status');
  el.textContent = text;
  el.classList.toggle('error', error);
}

function frameNote(text) {
  const el = $('frame-note');
  el.textContent = text;
  el.classList.toggle('error', !!text);
}

function describe(v) {
  const cache = v.fetched.length === 0 ? 'window from the cache'
    : `analysed afresh: ${v.fetched.length} fetched (frames ${v.fetched.join(', ')})`;
  return `frame ${v.frame} · ${timecode(v.frame, v.seconds)} · filter ${v.ms.toFixed(1)} ms · ${cache}`;
}

let showing = 0, loading = -1;
async function showView(v) {
  if (!v || (view && v.serial <= view.serial) || v.serial === loading) return;
  const ticket = ++showing;
  loading = v.serial;
  const replied = performance.now();
  const loads = [loadImage('filtered', v.serial)];
  if (images.originalFrame !== v.frame) loads.push(loadImage('original', v.serial));
  let pictures;
  try {
    pictures = await Promise.all(loads);
  } catch (e) {
    return;  // a newer frame has replaced this one
  } finally {
    if (ticket === showing) loading = -1;
  }
  if (view && v.serial <= view.serial) return;
  images.filtered = pictures[0];
  if (pictures[1]) {
    images.original = pictures[1];
    images.originalFrame = v.frame;
  }
  view = v;
  $('scrubber').value = v.frame;
  if (document.activeElement !== $('frame-number')) $('frame-number').value = v.frame;
  $('timecode').textContent = timecode(v.frame, v.seconds);
  setStatus(describe(v));
  const loaded = performance.now();
  const paint = draw();
  window.quenlorTimes.push({ reply: asked ? replied - asked : 0, pictures: loaded - replied, paint });
  if (window.quenlorTimes.length > 1000) window.quenlorTimes.shift();
  asked = 0;
}

function mode() { return document.querySelector('input[name=mode]:checked').value; }
function zoom() { return document.querySelector('input[name=zoom]:checked').value; }

// Sizes a canvas to the picture and shows it scaled to fit its frame, or at 1:1 or 2x exactly.
function canvasFor(id, w, h) {
  const c = $(id);
  if (c.width !== w || c.height !== h) Object.assign(c, { width: w, height: h });
  const frame = c.parentElement;
  const z = zoom();
  frame.classList.toggle('zoomed', z !== 'fit');
  frame.classList.toggle('fit', z === 'fit');
  const scale = z === 'fit' ? Math.min(frame.clientWidth / w, frame.clientHeight / h) : Number(z);
  c.style.width = `${Math.max(1, Math.floor(w * scale))}px`;
  c.style.height = `${Math.max(1, Math.floor(h * scale))}px`;
  return c.getContext('2d');
}

function draw() {
  const m = mode();
  $('fig-original').hidden = $('fig-filtered').hidden = m !== 'side';
  $('fig-split').hidden = m !== 'split';
  $('fig-diff').hidden = m !== 'diff';
  $('gain-box').hidden = m !== 'diff';
  if (!images.original || !images.filtered) return;
  const t0 = performance.now();
  const w = state.width, h = state.height;
  if (m === 'side') {
    canvasFor('original', w, h).putImageData(images.original, 0, 0);
    canvasFor('filtered', w, h).putImageData(images.filtered, 0, 0);
  } else if (m === 'split') {
    const ctx = canvasFor('split', w, h);
    const at = Math.round(w * Number($('wipe').value) / 1000);
    ctx.putImageData(images.original, 0, 0);
    ctx.putImageData(images.filtered, 0, 0, at, 0, w - at, h);
    ctx.fillStyle = '#ff0';
    ctx.fillRect(Math.min(at, w - 1), 0, 1, h);
  } else {
    const ctx = canvasFor('diff', w, h);
    const a = images.original.data, b = images.filtered.data;
    const out = new ImageData(w, h);
    const d = out.data;
    const gain = Number($('diff-gain').value);
    for (let i = 0; i < a.length; i += 4) {
      d[i] = 128 + (b[i] - a[i]) * gain;
      d[i + 1] = 128 + (b[i + 1] - a[i + 1]) * gain;
      d[i + 2] = 128 + (b[i + 2] - a[i + 2]) * gain;
      d[i + 3] = 255;
    }
    ctx.putImageData(out, 0, 0);
  }
  return performance.now() - t0;
}

// One request into the plug-in at a time; while one is out, only the newest wishes are kept.
async function pump() {
  if (busy || stopped) return;
  busy = true;
  try {
    while (edits.size || wantedFrame !== null) {
      if (edits.size) {
        const sent = [...edits];
        edits.clear();
        for (const [key] of sent) inFlight.add(key);
        try {
          asked = performance.now();
          const reply = await callJson('/api/settings', {
            edits: sent.map(([key, value]) => ({ [key[0] === 's' ? 'slider' : 'check']: Number(key.slice(1)), value })),
          });
          for (const [key] of sent) inFlight.delete(key);
          // The reply's settings are what the server holds now.
          for (const [key, value] of sent)
            if (!edits.has(key)) (key[0] === 's' ? state.sliders : state.checks)[Number(key.slice(1))].value = value;
          await showView(reply.view);
        } catch (e) {
          for (const [key] of sent) inFlight.delete(key);
          for (const [key] of sent) refusedAt(key, e.message);
        }
      } else {
        const frame = wantedFrame;
        wantedFrame = null;
        try {
          asked = performance.now();
          askedFrame = frame;
          const reply = await callJson('/api/frame', { frame });
          frameNote('');
          await showView(reply.view);
        } catch (e) {
          frameNote(e.message);
        } finally {
          askedFrame = null;
        }
      }
    }
  } finally {
    busy = false;
  }
}

function change(key, value) { edits.set(key, value); pump(); }
function goTo(frame) { wantedFrame = frame; pump(); }

async function sendMessage(message, wparam, lparam) {
  try {
    asked = performance.now();
    const reply = await callJson('/api/message', { message, wparam, lparam });
    frameNote('');
    await showView(reply.view);
    return reply;
  } catch (e) {
    frameNote(e.message);
    return null;
  }
}

async function pressControl(c, el) {
  const reply = await sendMessage(WM_COMMAND, c.id & 0xffff, 0);
  // The plug-in takes the focus off its button once pressed; the panel keeps it.
  if (reply) {
    el.blur();
    $('panel').focus();
  } else {
    showHelp(`${c.caption}: ${$('frame-note').textContent}`);
  }
}

function keyMessage(e, message) {
  const key = KEYS[e.key];
  if (!key || e.target.type === 'range' || e.target.tagName === 'INPUT' && e.target.type !== 'checkbox') return;
  if (key[2] || message === WM_KEYUP) e.preventDefault();
  if (e.key === ' ' && e.target !== $('panel')) return;  // space presses a focused control
  let lparam = 1 | (key[1] << 16) | (key[2] ? 1 << 24 : 0);
  if (message === WM_KEYUP) lparam |= 3 << 30;
  else if (e.repeat) lparam |= 1 << 30;
  sendMessage(message, key[0], lparam | 0);
}

function frameCountText() {
  return state.frame_count_final ? `${state.frame_count}` : `${state.frame_count} (header)`;
}

function showClip() {
  $('clip-info').textContent = `${state.input} · ${state.width} × ${state.height} · ${state.frame_count} frames` +
    `${state.frame_count_final ? '' : ' (from the header)'} · ${(state.fps[0] / state.fps[1]).toFixed(3)} fps · ` +
    `${state.field_order}`;
  $('scrubber').max = Math.max(state.frame_count - 1, 0);
  $('frame-number').max = Math.max(state.frame_count - 1, 0);
  $('frame-count').textContent = frameCountText();
  $('frame-count').title = state.frame_count_final ? 'frames in the clip, counted from its data'
    : 'the count the file\'s header gives; the data decides, and the count settles once the preview meets the ' +
      'clip\'s end (at the last frame, or after a render)';
}

function showRender() {
  const r = state.render;
  const running = r.state === 'running';
  $('render').disabled = running || stopped;
  $('render-cancel').hidden = !running;
  $('render-progress').hidden = !running;
  $('render-progress').max = Math.max(r.total, 1);
  $('render-progress').value = r.done;
  const status = $('render-status');
  status.classList.toggle('error', r.state === 'failed');
  const guess = state.frame_count_final ? '' : ' (the header\'s count)';
  status.textContent = running ? `rendering ${r.done} / ${r.total || '?'} frames${guess} to ${r.target}`
    : r.state === 'done' ? `rendered ${r.done} frames to ${r.target}`
    : r.state === 'failed' || r.state === 'cancelled' ? `${r.state}: ${r.message}` : '';
  // A refusal of this page's own request stays until the render's state moves on.
  const key = `${r.state}|${r.target}|${r.done}`;
  if (localRender && localRender.key === key) {
    status.classList.add('error');
    status.textContent = localRender.message;
  } else {
    localRender = null;
  }
}
let localRender = null;

// Everything the page shows follows the server's state.
function applyState(s) {
  const first = state === null;
  state = s;
  if (first) buildPanel();
  syncControls();
  showClip();
  showRender();
  // A far frame without an index to jump by is reached by decoding every frame before it.
  if (s.decoding) {
    const to = askedFrame ?? s.decoding.frame;
    setStatus(`decoding to frame ${to}: ${Math.min(s.decoding.at, to)} of ${to}`);
    decodingShown = true;
  } else if (decodingShown) {
    decodingShown = false;
    if (view) setStatus(describe(view));
  }
  if (s.view) showView(s.view);
}

// One tab of this preview in the browser follows the server's event stream and passes each state
// on to the others, so that open tabs take one of the browser's few connections to the server,
// not one each. Whichever holds the lock does it; when it closes, another takes over.
const channel = new BroadcastChannel('quenlor-state');
channel.onmessage = (e) => {
  if (e.data.type === 'state') applyState(e.data.state);
  else if (e.data.type === 'gone') serverGone();
};
function followServer() {
  if (navigator.locks) navigator.locks.request('quenlor-events', followEvents);
  else followEvents();
}

// The server's state as it changes, for as long as the server runs.
async function followEvents() {
  for (;;) {
    try {
      await readEvents(await call('/api/events'));
    } catch (e) {
      // the stream was refused or broke
    }
    if (stopped) return;
    // A stream can end for other reasons than the server's end: follow it again while the
    // server answers.
    try {
      applyState(await callJson('/api/state'));
    } catch (e) {
      // Another preview on this port since, or none.
      if (e.status === 403) noAccess('This tab\'s key is not the key of the preview running now.');
      else serverGone();
      return;
    }
    await new Promise((ok) => setTimeout(ok, 300));
  }
}

async function readEvents(res) {
  const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += value;
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const data = block.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
      if (data) {
        const next = JSON.parse(data);
        applyState(next);
        channel.postMessage({ type: 'state', state: next });
      }
    }
  }
}

function resized() {
  if (!state) return;
  fitPanel();
  draw();
}

// The two pictures pan together at 1:1 and 2x.
function linkPan() {
  const frames = [...document.querySelectorAll('#fig-original .frame, #fig-filtered .frame')];
  let echo = null;
  for (const f of frames) {
    f.addEventListener('scroll', () => {
      if (echo === f) { echo = null; return; }
      for (const other of frames) {
        if (other === f || (other.scrollLeft === f.scrollLeft && other.scrollTop === f.scrollTop)) continue;
        echo = other;
        other.scrollLeft = f.scrollLeft;
        other.scrollTop = f.scrollTop;
      }
    });
  }
  // Dragging a picture pans it.
  for (const f of document.querySelectorAll('.frame')) {
    f.addEventListener('pointerdown', (e) => {
      if (!f.classList.contains('zoomed') || e.button !== 0) return;
      const start = { x: e.clientX, y: e.clientY, left: f.scrollLeft, top: f.scrollTop };
      f.setPointerCapture(e.pointerId);
      const move = (ev) => {
        f.scrollLeft = start.left - (ev.clientX - start.x);
        f.scrollTop = start.top - (ev.clientY - start.y);
      };
      f.addEventListener('pointermove', move);
      f.addEventListener('pointerup', () => f.removeEventListener('pointermove', move), { once: true });
    });
  }
}

async function start() {
  if (!token) return noAccess('This tab has no key to the preview.');
  let first;
  try {
    first = await callJson('/api/state');
  } catch (e) {
    if (e.status === 403) return noAccess('This tab\'s key is not the key of the preview running now.');
    setStatus(e.message, true);
    return;
  }
  applyState(first);
  $('filter-name').textContent = state.filter;
  document.title = `${state.filter} preview: ${state.input}`;
  if (state.preset_target) Object.assign($('preset-name'), { value: state.preset_target, disabled: true });
  const stem = state.input.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
  $('render-name').value = state.render_target || `${stem}-denoised.mkv`;
  $('render-name').disabled = !!state.render_target;

  const panel = $('panel');
  panel.addEventListener('keydown', (e) => keyMessage(e, WM_KEYDOWN));
  panel.addEventListener('keyup', (e) => keyMessage(e, WM_KEYUP));
  panel.addEventListener('wheel', (e) => {
    e.preventDefault();
    const delta = e.deltaY < 0 ? 120 : e.deltaY > 0 ? -120 : 0;
    if (delta) sendMessage(WM_MOUSEWHEEL, ((delta & 0xffff) << 16) >>> 0, ((e.screenY & 0xffff) << 16 | (e.screenX & 0xffff)) | 0);
  }, { passive: false });
  panel.addEventListener('mousedown', (e) => { if (e.target === panel) panel.focus(); });

  $('scrubber').addEventListener('input', () => goTo(Number($('scrubber').value)));
  $('frame-number').addEventListener('change', () => goTo(Number($('frame-number').value)));
  $('prev').addEventListener('click', () => goTo((view ? view.frame : 0) - 1));
  $('next').addEventListener('click', () => goTo((view ? view.frame : 0) + 1));
  for (const el of document.querySelectorAll('input[name=mode], input[name=zoom], #diff-gain')) el.addEventListener('change', draw);
  $('wipe').addEventListener('input', draw);
  new ResizeObserver(resized).observe($('stage'));
  addEventListener('resize', resized);
  linkPan();
  $('save-preset').addEventListener('click', async () => {
    const note = $('preset-status');
    try {
      const r = await callJson('/api/save-preset', { name: $('preset-name').value });
      note.classList.remove('error');
      note.textContent = `saved ${r.saved}`;
    } catch (e) {
      note.classList.add('error');
      note.textContent = e.message;
    }
  });
  $('render').addEventListener('click', async () => {
    const status = $('render-status');
    try {
      localRender = null;
      await callJson('/api/render', { name: $('render-name').value });
    } catch (e) {
      const r = state.render;
      localRender = { key: `${r.state}|${r.target}|${r.done}`, message: e.message };
      showRender();
    }
  });
  $('render-cancel').addEventListener('click', () => call('/api/render/cancel', {}).catch(() => {}));
  followServer();
  panel.focus();
}

start();
