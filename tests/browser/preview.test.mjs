// quenlor preview in a real browser: Debian's chromium driven by playwright-core. Starts the
// built program on a small generated clip and checks the page, the plug-in's button, the
// keyboard path to the owner window's shortcuts and the server's refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import { chromium } from 'playwright-core';

const build = resolve(process.env.QUENLOR_BUILD_DIR || join(dirname(fileURLToPath(import.meta.url)), '../../build'));
const quenlor = join(build, 'quenlor');
const artifacts = join(build, 'browser-artifacts');
const FRAMES = 24;

// The record's sliders (name, min, max, default) and check boxes, as the plug-in registers them.
const SLIDERS = [
  ['Frame', 1, 4, 3], ['KTLY', 0, 20, 10], ['KTLC', 0, 20, 10], ['GainY', -50, 50, 0], ['Ofs-Y', -50, 50, 0],
  ['GainCb', -100, 100, 0], ['GainCr', -100, 100, 0], ['Hue', -50, 50, 0], ['γCbCr', -30, 30, 0],
  ['RingFrq', -10, 10, 0], ['RingFw', -10, 10, 0], ['RingLv', 0, 20, 10], ['CCE-CL', 0, 20, 10],
];
const CHECKS = ['アニメ', '4:1:1→4:2:2補間', '簡易縦ドット妨害低減', '簡易クロスカラー低減', 'リンギング低減', '色むら低減'];

let dir, server, url, port, browser, page;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const p of ['/usr/bin/chromium', '/usr/bin/chromium-browser']) if (existsSync(p)) return p;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
}

// Starts quenlor preview and resolves with the address it prints.
function startPreview(clip) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(quenlor, ['preview', clip, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n').find((l) => l.startsWith('http://'));
      if (line) resolvePromise({ child, url: line.trim(), stderr: () => err });
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => reject(new Error(`quenlor preview exited with ${code}: ${err}`)));
  });
}

function request(path, headers, body) {
  return new Promise((ok, fail) => {
    const req = http.request({ host: '127.0.0.1', port, path, headers, method: body === undefined ? 'GET' : 'POST' },
      (res) => {
        res.resume();
        res.on('end', () => ok(res.statusCode));
      });
    req.on('error', fail);
    req.end(body);
  });
}

async function status() { return page.locator('#status').textContent(); }

// Waits until the page shows a frame newer than the one shown when `action` started.
async function afterFrame(action) {
  const before = await status();
  await action();
  await page.waitForFunction((b) => document.querySelector('#status').textContent !== b, before);
  return status();
}

function pixels(canvas) {
  return page.evaluate((id) => {
    const c = document.getElementById(id);
    return c.toDataURL('image/png');
  }, canvas);
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quenlor-browser-'));
  mkdirSync(artifacts, { recursive: true });
  const clip = join(dir, 'clip.mkv');
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=176x144:rate=30000/1001',
    '-vf', 'noise=alls=24:allf=t,setfield=tff', '-frames:v', String(FRAMES), '-c:v', 'ffv1', clip]);
  server = await startPreview(clip);
  url = server.url;
  port = Number(new URL(url).port);
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
      '--disable-quic'],
  });
  page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame 0'));
});

after(async () => {
  try {
    if (page) await page.screenshot({ path: join(artifacts, 'preview-final.png'), fullPage: true }).catch(() => {});
    if (browser) await browser.close();
    if (server) {
      // Ctrl-C ends the preview cleanly: the panel closes, the plug-in shuts down, status 0.
      server.child.removeAllListeners('exit');
      const exited = new Promise((ok) => server.child.on('exit', (code, signal) => ok(code ?? signal)));
      server.child.kill('SIGINT');
      assert.equal(await exited, 0, server.stderr());
      assert.match(server.stderr(), /preview stopped/);
    }
  } finally {
    if (dir) rmSync(dir, { recursive: true, force: true });
  }
});

test('the panel shows the record: 13 sliders and 6 check boxes, names and defaults exact', async () => {
  assert.equal(await page.locator('#filter-name').textContent(), 'Quenlor');
  const sliders = await page.locator('#panel input[type=range]').evaluateAll((els) =>
    els.map((e) => [e.getAttribute('aria-label'), Number(e.min), Number(e.max), Number(e.value),
      e.parentElement.querySelector('.name').textContent]));
  assert.deepEqual(sliders.map(([name, min, max, value]) => [name, min, max, value]), SLIDERS);
  assert.deepEqual(sliders.map((s) => s[4]), SLIDERS.map((s) => s[0]));
  const checks = await page.locator('#panel label.check').evaluateAll((els) =>
    els.map((e) => [e.textContent, e.querySelector('input').checked]));
  assert.deepEqual(checks, CHECKS.map((c) => [c, false]));
  await page.screenshot({ path: join(artifacts, 'preview-start.png'), fullPage: true });
});

test('the plug-in\'s button stands where the plug-in put it', async () => {
  const panel = await page.locator('#panel').boundingBox();
  const button = page.locator('#panel button.plugin-control');
  assert.equal(await button.textContent(), 'Cache Reset');
  const box = await button.boundingBox();
  // The panel's border is 1 pixel; the plug-in's coordinates are in its client area.
  assert.deepEqual([box.x - panel.x - 1, box.y - panel.y - 1, box.width, box.height], [230, 324, 80, 18]);
});

test('moving KTLY changes the filtered picture and not the original', async () => {
  const original = await pixels('original');
  const filtered = await pixels('filtered');
  const text = await afterFrame(() => page.locator('#panel input[aria-label=KTLY]').fill('20'));
  assert.match(text, /^frame 0 /);
  assert.equal(await pixels('original'), original);
  assert.notEqual(await pixels('filtered'), filtered);
  assert.equal(await page.locator('#panel input[aria-label=KTLY] + .value').textContent(), '20');
  await page.screenshot({ path: join(artifacts, 'preview-ktly20.png'), fullPage: true });
});

test('keys in the settings panel reach the owner window\'s shortcuts', async () => {
  await page.locator('#panel').focus();
  const cases = [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowLeft', 1], ['PageDown', 11], ['End', FRAMES - 1],
    ['PageUp', FRAMES - 11], ['Home', 0]];
  for (const [key, frame] of cases) {
    const text = await afterFrame(() => page.keyboard.press(key));
    assert.match(text, new RegExp(`^frame ${frame} `), key);
    assert.equal(await page.locator('#frame-number').inputValue(), String(frame));
  }
});

test('Cache Reset has the next frame analyse its window afresh', async () => {
  await page.locator('#panel').focus();
  await afterFrame(() => page.keyboard.press('ArrowRight'));  // frame 1, window 0..4 cached
  const step = await afterFrame(() => page.keyboard.press('ArrowRight'));  // frame 2 brings in frame 5 only
  assert.match(step, /^frame 2 .*analysed afresh: 1 fetched \(frames 5\)/);
  const reset = await afterFrame(() => page.locator('#panel button.plugin-control').click());
  assert.match(reset, /^frame 2 .*analysed afresh: 6 fetched \(frames 0, 1, 2, 3, 4, 5\)/);
  // The panel keeps the focus, so the shortcuts go on working.
  const next = await afterFrame(() => page.keyboard.press('ArrowRight'));
  assert.match(next, /^frame 3 .*analysed afresh: 1 fetched \(frames 6\)/);
});

// What ffmpeg decodes from a file's video, frame by frame.
const frameHashes = (file) => execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-map', '0:v',
  '-f', 'framemd5', '-']).toString().split('\n').filter((l) => l && !l.startsWith('#'));

test('the buttons save a preset and render the clip as quenlor run does, never over a file', async () => {
  // KTLY stands at 20 since the test above.
  await page.locator('#preset-name').fill('look');
  await page.locator('#save-preset').click();
  await page.waitForFunction(() => document.querySelector('#preset-status').textContent !== '');
  assert.equal(await page.locator('#preset-status').textContent(), `saved ${join(dir, 'look.json')}`);
  execFileSync(quenlor, ['settings', '--set', 'KTLY=20', '--save-preset', join(dir, 'reference.json')]);
  assert.deepEqual(JSON.parse(readFileSync(join(dir, 'look.json'))), JSON.parse(readFileSync(join(dir, 'reference.json'))));
  await page.locator('#save-preset').click();
  await page.waitForFunction(() => document.querySelector('#preset-status').textContent.includes('exists'));

  await page.locator('#render-name').fill('rendered.mkv');
  await page.locator('#render').click();
  await page.waitForFunction(() => /^rendered \d+ frames/.test(document.querySelector('#render-status').textContent),
    null, { timeout: 60000 });
  assert.equal(await page.locator('#render-status').textContent(), `rendered ${FRAMES} frames to ${join(dir, 'rendered.mkv')}`);
  execFileSync(quenlor, ['run', '-q', join(dir, 'clip.mkv'), '-o', join(dir, 'run.mkv'), '--preset', join(dir, 'look.json')]);
  assert.deepEqual(frameHashes(join(dir, 'rendered.mkv')), frameHashes(join(dir, 'run.mkv')));
  await page.locator('#render').click();
  await page.waitForFunction(() => document.querySelector('#render-status').textContent.includes('exists'));
  // The preview shows its frame again afterwards, analysed afresh.
  assert.match(await status(), /analysed afresh/);
});

test('requests without the token, or for another host, are refused', async () => {
  const token = new URL(url).searchParams.get('token');
  const host = `127.0.0.1:${port}`;
  const cases = [
    ['/api/state', { Host: host, 'X-Quenlor-Token': token }, 200],
    ['/api/state', { Host: host }, 403],
    ['/api/state', { Host: host, 'X-Quenlor-Token': 'x'.repeat(64) }, 403],
    ['/', { Host: host }, 403],
    ['/preview.js', { Host: host }, 403],
    ['/api/state', { Host: `attacker.example:${port}`, 'X-Quenlor-Token': token }, 403],
    [`/?token=${token}`, { Host: `attacker.example:${port}` }, 403],
    ['/etc/passwd', { Host: host, 'X-Quenlor-Token': token }, 404],
    ['/../../etc/passwd', { Host: host, 'X-Quenlor-Token': token }, 404],
  ];
  for (const [path, headers, expected] of cases)
    assert.equal(await request(path, headers), expected, `${path} ${JSON.stringify(headers)}`);
  // State changes need the token itself, not the page's cookie; bodies are small.
  const post = (path, headers, body) => request(path, { Host: host, 'Content-Type': 'application/json', ...headers }, body);
  assert.equal(await post('/api/frame', { Cookie: `quenlor_token=${token}` }, '{"frame":1}'), 403);
  assert.equal(await post('/api/frame', { 'X-Quenlor-Token': token }, '{"frame":1}'), 200);
  assert.equal(await post('/api/frame', { 'X-Quenlor-Token': token }, `{"frame":1,"pad":"${'x'.repeat(100000)}"}`), 413);
  assert.equal(await post('/api/save-preset', { 'X-Quenlor-Token': token }, '{"name":"../escape"}'), 400);
});
