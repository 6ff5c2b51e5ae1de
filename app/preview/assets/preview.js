// The preview page: builds the settings panel from the filter's record and the controls the
// plug-in created, sends every change to the host program and shows what comes back.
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

// The token comes in the printed address once; the page keeps it for the tab's life and takes
// it out of the address bar.
const params = new URLSearchParams(location.search);
const token = params.get('token') || sessionStorage.getItem('quenlor-token') || '';
sessionStorage.setItem('quenlor-token', token);
if (params.has('token')) history.replaceState(null, '', '/');

const $ = (id) => document.getElementById(id);
let state = null;           // the last /api/state
let track = [], check = [];
let view = null;            // the frame shown
let images = { original: null, filtered: null, originalFrame: -1 };
let busy = false, dirtySettings = false, wantedFrame = null;

async function call(path, body) {
  const res = await fetch(path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'X-Quenlor-Token': token, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await res.json().catch(() => ({ error: res.statusText }));
  if (!res.ok) throw new Error(data.error || res.statusText);
  return data;
}

function loadImage(kind, serial) {
  const img = new Image();
  img.src = `/api/image?kind=${kind}&serial=${serial}`;
  return img.decode().then(() => img);
}

// The time a frame is shown: the file's own, else from the frame rate.
function timecode(frame, seconds) {
  const [num, den] = state.fps;
  const ms = Math.round(seconds !== undefined ? seconds * 1000 : frame * den * 1000 / num);
  const pad = (v, n) => String(v).padStart(n, '0');
  return `${pad(Math.floor(ms / 3600000), 2)}:${pad(Math.floor(ms / 60000) % 60, 2)}:` +
         `${pad(Math.floor(ms / 1000) % 60, 2)}.${pad(ms % 1000, 3)}`;
}

function buildPanel() {
  const panel = $('panel');
  panel.textContent = '';
  let bottom = 0, right = 320;
  state.sliders.forEach((s, i) => {
    const row = document.createElement('div');
    row.className = 'row';
    row.style.top = `${4 + i * ROW}px`;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = s.name;
    const input = document.createElement('input');
    Object.assign(input, { type: 'range', min: s.min, max: s.max, step: 1, value: s.value });
    input.dataset.slider = i;
    input.setAttribute('aria-label', s.name);
    input.title = `${s.name}: ${s.min} … ${s.max}, default ${s.default}`;
    name.title = `${input.title} (double-click: back to the default)`;
    const value = document.createElement('span');
    value.className = 'value';
    const show = () => {
      value.textContent = input.value;
      value.classList.toggle('changed', Number(input.value) !== s.default);
    };
    show();
    input.addEventListener('input', () => {
      track[i] = Number(input.value);
      show();
      sendSettings();
    });
    name.addEventListener('dblclick', () => {
      input.value = s.default;
      input.dispatchEvent(new Event('input'));
    });
    row.append(name, input, value);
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
    box.dataset.check = i;
    box.addEventListener('change', () => {
      check[i] = box.checked ? 1 : 0;
      sendSettings();
    });
    const name = document.createElement('span');
    name.textContent = c.name;
    label.append(box, name);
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
    if (el.tagName === 'BUTTON') el.addEventListener('click', () => pressControl(c, el));
    panel.append(el);
    bottom = Math.max(bottom, c.y + c.height);
    right = Math.max(right, c.x + c.width);
  }
  panel.style.width = `${right + 8}px`;
  panel.style.height = `${bottom + 8}px`;
}

function setStatus(text, error = false) {
  const el = $('status');
  el.textContent = text;
  el.classList.toggle('error', error);
}

function describe(v) {
  const cache = v.fetched.length === 0 ? 'window from the cache'
    : `analysed afresh: ${v.fetched.length} fetched (frames ${v.fetched.join(', ')})`;
  return `frame ${v.frame} · ${timecode(v.frame, v.seconds)} · filter ${v.ms.toFixed(1)} ms · ${cache}`;
}

async function showView(v) {
  if (!v) return;
  const loads = [loadImage('filtered', v.serial)];
  if (images.originalFrame !== v.frame) loads.push(loadImage('original', v.serial));
  let pictures;
  try {
    pictures = await Promise.all(loads);
  } catch (e) {
    return;  // a newer frame has replaced this one
  }
  images.filtered = pictures[0];
  if (pictures[1]) {
    images.original = pictures[1];
    images.originalFrame = v.frame;
  }
  view = v;
  $('scrubber').value = v.frame;
  $('frame-number').value = v.frame;
  $('timecode').textContent = timecode(v.frame, v.seconds);
  setStatus(describe(v));
  draw();
}

function canvasFor(id, w, h) {
  const c = $(id);
  const zoom = Number(document.querySelector('input[name=zoom]:checked').value);
  if (c.width !== w || c.height !== h) Object.assign(c, { width: w, height: h });
  c.style.width = `${w * zoom}px`;
  c.style.height = `${h * zoom}px`;
  return c.getContext('2d', { willReadFrequently: id === 'diff' });
}

function draw() {
  if (!images.original || !images.filtered) return;
  const w = state.width, h = state.height;
  const mode = document.querySelector('input[name=mode]:checked').value;
  $('fig-original').hidden = $('fig-filtered').hidden = mode !== 'side';
  $('fig-split').hidden = mode !== 'split';
  $('fig-diff').hidden = mode !== 'diff';
  $('gain-box').hidden = mode !== 'diff';
  if (mode === 'side') {
    canvasFor('original', w, h).drawImage(images.original, 0, 0);
    canvasFor('filtered', w, h).drawImage(images.filtered, 0, 0);
  } else if (mode === 'split') {
    const ctx = canvasFor('split', w, h);
    const at = Math.round(w * Number($('wipe').value) / 1000);
    ctx.drawImage(images.original, 0, 0);
    ctx.drawImage(images.filtered, at, 0, w - at, h, at, 0, w - at, h);
    ctx.fillStyle = '#ff0';
    ctx.fillRect(Math.min(at, w - 1), 0, 1, h);
  } else {
    const ctx = canvasFor('diff', w, h);
    ctx.drawImage(images.original, 0, 0);
    const a = ctx.getImageData(0, 0, w, h);
    ctx.drawImage(images.filtered, 0, 0);
    const b = ctx.getImageData(0, 0, w, h);
    const gain = Number($('diff-gain').value);
    for (let i = 0; i < a.data.length; i += 4)
      for (let k = 0; k < 3; ++k) b.data[i + k] = 128 + (b.data[i + k] - a.data[i + k]) * gain;
    ctx.putImageData(b, 0, 0);
  }
}

// One request into the plug-in at a time; while one is out, only the newest wish is kept.
async function pump() {
  if (busy) return;
  busy = true;
  try {
    while (dirtySettings || wantedFrame !== null) {
      let reply;
      if (dirtySettings) {
        dirtySettings = false;
        reply = await call('/api/settings', { track, check });
      } else {
        const frame = wantedFrame;
        wantedFrame = null;
        reply = await call('/api/frame', { frame });
      }
      await showView(reply.view);
    }
  } catch (e) {
    setStatus(e.message, true);
  } finally {
    busy = false;
  }
}

function sendSettings() { dirtySettings = true; pump(); }
function goTo(frame) { wantedFrame = frame; pump(); }

async function sendMessage(message, wparam, lparam) {
  try {
    const reply = await call('/api/message', { message, wparam, lparam });
    if (reply.view && (!view || reply.view.serial !== view.serial)) await showView(reply.view);
    return reply;
  } catch (e) {
    setStatus(e.message, true);
    return null;
  }
}

async function pressControl(c, el) {
  const reply = await sendMessage(WM_COMMAND, c.id & 0xffff, 0);
  // The plug-in takes the focus off its button once pressed; the panel keeps it.
  if (reply) {
    el.blur();
    $('panel').focus();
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

async function refreshRender() {
  const s = await call('/api/state');
  const r = s.render;
  const running = r.state === 'running';
  $('render').disabled = running;
  $('render-cancel').hidden = !running;
  $('render-progress').hidden = !running;
  $('render-progress').max = Math.max(r.total, 1);
  $('render-progress').value = r.done;
  const status = $('render-status');
  status.classList.toggle('error', r.state === 'failed');
  status.textContent = running ? `rendering ${r.done} / ${r.total || '?'} frames to ${r.target}`
    : r.state === 'done' ? `rendered ${r.done} frames to ${r.target}`
    : r.state === 'failed' || r.state === 'cancelled' ? `${r.state}: ${r.message}` : '';
  if (running) setTimeout(refreshRender, 300);
  else if (r.state !== 'idle' && s.view) showView(s.view);
}

async function start() {
  try {
    state = await call('/api/state');
  } catch (e) {
    setStatus(e.message, true);
    return;
  }
  track = state.sliders.map((s) => s.value);
  check = state.checks.map((c) => c.value);
  $('filter-name').textContent = state.filter;
  document.title = `${state.filter} preview: ${state.input}`;
  $('clip-info').textContent = `${state.input} · ${state.width} × ${state.height} · ${state.frame_count} frames · ` +
    `${(state.fps[0] / state.fps[1]).toFixed(3)} fps · ${state.field_order}`;
  $('scrubber').max = Math.max(state.frame_count - 1, 0);
  $('frame-number').max = Math.max(state.frame_count - 1, 0);
  $('frame-count').textContent = state.frame_count;
  if (state.preset_target) Object.assign($('preset-name'), { value: state.preset_target, disabled: true });
  const stem = state.input.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
  $('render-name').value = state.render_target || `${stem}-denoised.mkv`;
  $('render-name').disabled = !!state.render_target;
  buildPanel();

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
  $('save-preset').addEventListener('click', async () => {
    const note = $('preset-status');
    try {
      const r = await call('/api/save-preset', { name: $('preset-name').value });
      note.classList.remove('error');
      note.textContent = `saved ${r.saved}`;
    } catch (e) {
      note.classList.add('error');
      note.textContent = e.message;
    }
  });
  $('render').addEventListener('click', async () => {
    try {
      await call('/api/render', { name: $('render-name').value });
    } catch (e) {
      $('render-status').classList.add('error');
      $('render-status').textContent = e.message;
      return;
    }
    refreshRender();
  });
  $('render-cancel').addEventListener('click', () => call('/api/render/cancel', {}).catch(() => {}));
  await showView(state.view);
  panel.focus();
}

start();
