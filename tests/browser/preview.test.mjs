// quenlor preview in a real browser: Debian's chromium driven by playwright-core. Starts the
// built program on a small generated clip and checks the page, the plug-in's button, the
// keyboard path to the owner window's shortcuts and the server's refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { chromium } from 'playwright-core';
import { quenlor, artifacts, chromiumArgs, findChromium, startPreview, stopPreview } from './support.mjs';

const FRAMES = 24;

// The record's sliders (name, min, max, default) and check boxes, as the plug-in registers them.
const SLIDERS = [
  ['Frame', 1, 4, 3], ['KTLY', 0, 20, 10], ['KTLC', 0, 20, 10], ['GainY', -50, 50, 0], ['Ofs-Y', -50, 50, 0],
  ['GainCb', -100, 100, 0], ['GainCr', -100, 100, 0], ['Hue', -50, 50, 0], ['γCbCr', -30, 30, 0],
  ['RingFrq', -10, 10, 0], ['RingFw', -10, 10, 0], ['RingLv', 0, 20, 10], ['CCE-CL', 0, 20, 10],
];
const CHECKS = ['アニメ', '4:1:1→4:2:2補間', '簡易縦ドット妨害低減', '簡易クロスカラー低減', 'リンギング低減', '色むら低減'];

let dir, server, url, port, browser, page;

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
  server = await startPreview([clip, '--port', '0']);
  url = server.url;
  port = Number(new URL(url).port);
  browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
  page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame 0'));
});

after(async () => {
  try {
    if (page) await page.screenshot({ path: join(artifacts, 'preview-final.png'), fullPage: true }).catch(() => {});
    if (browser) await browser.close();
    if (server) {
      // Ctrl-C ends the preview cleanly: the panel closes, the plug-in shuts down, status 0.
      assert.equal(await stopPreview(server), 0, server.stderr());
      assert.match(server.stderr(), /preview stopped/);
    }
  } finally {
    if (dir) rmSync(dir, { recursive: true, force: true });
  }
});

test('the panel shows the record: 13 sliders and 6 check boxes, names and defaults exact', async () => {
  // Beside each name, the English alias and description that quenlor settings gives.
  const settings = JSON.parse(execFileSync(quenlor, ['settings', '--json']).toString());
  const aliases = await page.locator('#panel .alias').allTextContents();
  assert.deepEqual(aliases, [...settings.sliders, ...settings.checks].map((s) => s.alias));
  const ktly = settings.sliders.find((s) => s.name === 'KTLY');
  assert.ok((await page.locator('#panel input[aria-label=KTLY]').getAttribute('title')).includes(ktly.description));
  await page.locator('#panel label.check').first().hover();
  assert.match(await page.locator('#help').textContent(), /^アニメ \(anime\): ./);
  assert.equal(await page.locator('#filter-name').textContent(), 'Quenlor');
  const sliders = await page.locator('#panel input[type=range]').evaluateAll((els) =>
    els.map((e) => [e.getAttribute('aria-label'), Number(e.min), Number(e.max), Number(e.value),
      e.parentElement.querySelector('.name').textContent]));
  assert.deepEqual(sliders.map(([name, min, max, value]) => [name, min, max, value]), SLIDERS);
  assert.deepEqual(sliders.map((s) => s[4]), SLIDERS.map((s) => s[0]));
  const checks = await page.locator('#panel label.check').evaluateAll((els) =>
    els.map((e) => [e.querySelector('.check-name').textContent, e.querySelector('input').checked]));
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

test('requests without the token, or for another host, are refused; the token is in no cookie', async () => {
  const token = new URL(url).searchParams.get('token');
  const host = `127.0.0.1:${port}`;
  const cases = [
    ['/api/state', { Host: host, 'X-Quenlor-Token': token }, 200],
    ['/api/state', { Host: host }, 403],
    ['/api/state', { Host: host, 'X-Quenlor-Token': 'x'.repeat(64) }, 403],
    [`/api/state?token=${token}`, { Host: host }, 403],
    ['/api/state', { Host: host, Cookie: `quenlor_token=${token}` }, 403],
    ['/api/image?kind=filtered&serial=1', { Host: host }, 403],
    // The page's own files hold no secret: a tab without the token can say what to open.
    ['/', { Host: host }, 200],
    ['/preview.js', { Host: host }, 200],
    ['/api/state', { Host: `attacker.example:${port}`, 'X-Quenlor-Token': token }, 403],
    [`/?token=${token}`, { Host: `attacker.example:${port}` }, 403],
    ['/etc/passwd', { Host: host, 'X-Quenlor-Token': token }, 404],
    ['/../../etc/passwd', { Host: host, 'X-Quenlor-Token': token }, 404],
  ];
  for (const [path, headers, expected] of cases)
    assert.equal(await request(path, headers), expected, `${path} ${JSON.stringify(headers)}`);
  const post = (path, headers, body) => request(path, { Host: host, 'Content-Type': 'application/json', ...headers }, body);
  const frame = '{"frame":1}';
  assert.equal(await post('/api/frame', { Cookie: `quenlor_token=${token}` }, frame), 403);
  assert.equal(await post('/api/frame', { 'X-Quenlor-Token': token }, frame), 200);
  assert.equal(await post('/api/frame', { 'X-Quenlor-Token': token, Origin: `http://127.0.0.1:${port}` }, frame), 200);
  // Another page of this machine (another port, another site) may not change anything.
  for (const origin of [`http://127.0.0.1:${port + 1}`, 'http://evil.example', 'null'])
    assert.equal(await post('/api/frame', { 'X-Quenlor-Token': token, Origin: origin }, frame), 403, origin);
  assert.equal(await post('/api/frame', { 'X-Quenlor-Token': token, 'Sec-Fetch-Site': 'cross-site' }, frame), 403);
  assert.equal(await post('/api/frame', { 'X-Quenlor-Token': token }, `{"frame":1,"pad":"${'x'.repeat(100000)}"}`), 413);
  for (const name of ['../escape', 'a\u0001b', 'evil\u202egpj.json', '   ', '\u3000', 'a\u2066b'])
    for (const call of ['/api/save-preset', '/api/render'])
      assert.equal(await post(call, { 'X-Quenlor-Token': token }, JSON.stringify({ name })), 400, `${call} ${JSON.stringify(name)}`);

  // The browser holds no cookie for the preview, and another server on this machine, which the
  // browser sends this host's cookies, hears nothing of the token.
  assert.deepEqual(await page.context().cookies(), []);
  assert.equal(await page.evaluate(() => document.cookie), '');
  const heard = [];
  const other = http.createServer((req, res) => {
    heard.push(JSON.stringify(req.headers) + req.url);
    res.end('<!doctype html><title>other</title>');
  });
  await new Promise((ok) => other.listen(0, '127.0.0.1', ok));
  const tab = await page.context().newPage();
  await tab.goto(`http://127.0.0.1:${other.address().port}/`);
  await tab.goto(`http://localhost:${other.address().port}/x`);
  await tab.close();
  other.close();
  assert.ok(heard.length >= 2, heard.join('\n'));
  for (const h of heard) {
    assert.ok(!h.includes(token), h);
    assert.ok(!/cookie/i.test(h), h);
  }
});

test('a tab opened from the bare address says in one line what to open', async () => {
  const context = await browser.newContext();
  const bare = await context.newPage();
  await bare.goto(`http://127.0.0.1:${port}/`);
  const line = bare.locator('#no-access');
  await line.waitFor();
  assert.match(await line.textContent(), new RegExp(`Open the address that quenlor preview printed .*http://127\\.0\\.0\\.1:${port}/\\?token=`));
  assert.equal(await bare.locator('#app').isVisible(), false);
  await bare.screenshot({ path: join(artifacts, 'preview-no-token.png') });
  // A reload keeps the tab's token (from its own session storage); the address bar shows none.
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame '));
  assert.equal(new URL(page.url()).search, '');
  await context.close();
});

test('every tab follows the server: a change in one shows in the other, and neither undoes the other', async () => {
  const other = await page.context().newPage();
  // A second tab of the same preview starts from the printed address too.
  await other.goto(url);
  await other.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame '));
  await other.locator('#panel input[aria-label=KTLC]').fill('3');
  await page.waitForFunction(() => document.querySelector('#panel input[aria-label=KTLC]').value === '3');
  await page.locator('#panel input[aria-label=Hue]').fill('-7');
  await other.waitForFunction(() => document.querySelector('#panel input[aria-label=Hue]').value === '-7');
  await other.locator('#panel label.check input').nth(2).check();
  await page.waitForFunction(() => document.querySelectorAll('#panel label.check input')[2].checked);
  const token = new URL(url).searchParams.get('token');
  const state = await page.evaluate((t) => fetch('/api/state', { headers: { 'X-Quenlor-Token': t } }).then((r) => r.json()), token);
  assert.deepEqual([state.sliders[2].value, state.sliders[7].value, state.checks[2].value], [3, -7, 1]);
  // The frame moved in one tab is shown in the other.
  await other.locator('#next').click();
  const frame = state.view.frame + 1;
  await page.waitForFunction((f) => document.querySelector('#frame-number').value === String(f), frame);
  await other.close();

  // More tabs than the browser opens connections to one server (six): every one still answers
  // and follows.
  const tabs = [];
  for (let i = 0; i < 8; ++i) {
    const tab = await page.context().newPage();
    await tab.goto(url);
    await tab.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame '));
    tabs.push(tab);
  }
  await tabs.at(-1).locator('#panel input[aria-label=RingLv]').fill('13');
  for (const p of [page, ...tabs])
    await p.waitForFunction(() => document.querySelector('#panel input[aria-label=RingLv]').value === '13');
  for (const tab of tabs) await tab.close();
  await page.locator('#panel input[aria-label=RingLv]').fill('10');
  // Back to where the tests above left the settings.
  await page.locator('#panel input[aria-label=KTLC]').fill('10');
  await page.locator('#panel input[aria-label=Hue]').fill('0');
  await page.locator('#panel label.check input').nth(2).uncheck();
  await page.waitForFunction(() => !/^loading/.test(document.querySelector('#status').textContent));
});

const VIEWPORTS = [[800, 600], [1280, 800], [1920, 1080]];
for (const [width, height] of VIEWPORTS) {
  test(`at ${width} x ${height} the pictures stand side by side, the scrubber and the status line in view`, async () => {
    await page.setViewportSize({ width, height });
    await page.locator('input[name=mode][value=side]').check();
    await page.locator('input[name=zoom][value=fit]').check();
    const box = (sel) => page.locator(sel).boundingBox();
    const inView = (b) => b.x >= 0 && b.y >= 0 && b.x + b.width <= width + 0.5 && b.y + b.height <= height + 0.5;
    // The page lays the pictures out again when the window or the zoom changes: wait until it has.
    await page.waitForFunction(() => {
      const [a, b] = ['#original', '#filtered'].map((s) => document.querySelector(s).getBoundingClientRect());
      return Math.abs(a.width - b.width) < 1 && Math.abs(a.y - b.y) < 1 && b.x >= a.x + a.width;
    }, null, { timeout: 5000 }).catch(() => {});
    const [a, b] = [await box('#original'), await box('#filtered')];
    assert.ok(Math.abs(a.y - b.y) < 1 && b.x >= a.x + a.width, `side by side: ${JSON.stringify([a, b])}`);
    for (const sel of ['#original', '#filtered', '#scrubber', '#status', '#panel', '#frame-number'])
      assert.ok(inView(await box(sel)), `${sel} in view at ${width} x ${height}: ${JSON.stringify(await box(sel))}`);
    // The pictures keep their shape and use the room they have.
    assert.ok(Math.abs(a.width / a.height - 176 / 144) < 0.02);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
    await page.screenshot({ path: join(artifacts, `preview-${width}x${height}.png`) });

    // At 2x both pictures are in view at once, at exactly twice their size, and pan together.
    await page.locator('input[name=zoom][value="2"]').check();
    const [za, zb] = [await box('#fig-original .frame'), await box('#fig-filtered .frame')];
    assert.ok(inView(za) && inView(zb) && zb.x >= za.x + za.width, JSON.stringify([za, zb]));
    assert.deepEqual([(await box('#original')).width, (await box('#original')).height], [352, 288]);
    const panned = await page.evaluate(async () => {
      const [one, two] = document.querySelectorAll('#fig-original .frame, #fig-filtered .frame');
      one.scrollLeft = 40;
      one.scrollTop = 30;
      await new Promise((ok) => setTimeout(ok, 100));
      const small = one.clientWidth < 352 || one.clientHeight < 288;
      return [one.scrollLeft + one.scrollTop > 0, [one.scrollLeft, one.scrollTop], [two.scrollLeft, two.scrollTop], small];
    });
    assert.deepEqual(panned[2], panned[1]);
    assert.equal(panned[0], panned[3], 'a picture larger than its frame pans');
    await page.screenshot({ path: join(artifacts, `preview-${width}x${height}-2x.png`) });
    await page.locator('input[name=zoom][value=fit]').check();
  });
}
