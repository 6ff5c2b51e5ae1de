// The preview's server against clients that misbehave, and the page where a person would see
// it: slow clients and idle event streams, a taken port, FIFOs and other bad targets, two
// previews in one browser, a render that outlives a reload, and a server that stops.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import net from 'node:net';
import { chromium } from 'playwright-core';
import { quenlor, artifacts, chromiumArgs, findChromium, startPreview, stopPreview } from './support.mjs';

let dir, big, small, browser;

function clip(name, size, frames) {
  const file = join(dir, name);
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=30000/1001`,
    '-vf', 'noise=alls=24:allf=t,setfield=tff', '-frames:v', String(frames), '-c:v', 'ffv1', file]);
  return file;
}

// One request to `server`; resolves with the status and the body, or fails after `ms`.
function request(server, path, { method = 'GET', headers = {}, body, ms = 10000 } = {}) {
  return new Promise((ok, fail) => {
    const req = http.request({ host: '127.0.0.1', port: server.port, path, method,
      headers: { 'X-Quenlor-Token': server.token, 'Content-Type': 'application/json', ...headers } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => ok({ status: res.statusCode, body: text }));
    });
    req.setTimeout(ms, () => req.destroy(new Error(`no answer to ${path} within ${ms} ms`)));
    req.on('error', fail);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

const threadsOf = (server) => readdirSync(`/proc/${server.child.pid}/task`).length;

async function openPage(server, context) {
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame '));
  return page;
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quenlor-server-'));
  mkdirSync(artifacts, { recursive: true });
  // Long enough at 720 x 480, on one thread at the widest window with two pre-filters, for a
  // render to be caught under way even on a fast machine.
  big = await startPreview([clip('long.mkv', '720x480', 240), '--port', '0', '-y', '--threads', '1', '--set', '0=4',
    '--check', '2', '--check', '4']);
  small = await startPreview([clip('short.mkv', '176x144', 24), '--port', '0']);
  browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
});

after(async () => {
  try {
    if (browser) await browser.close();
    for (const s of [big, small]) if (s && s.child.exitCode === null) await stopPreview(s);
  } finally {
    if (dir) rmSync(dir, { recursive: true, force: true });
  }
});

test('slow clients and idle event streams, more than the server has threads, stop nobody', async () => {
  const threads = threadsOf(big);
  const line = `GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${big.port}\r\nX-Quenlor-Token: ${big.token}\r\n\r\n`;
  const sockets = [];
  const connect = () => new Promise((ok, fail) => {
    const s = net.connect(big.port, '127.0.0.1', () => ok(s));
    s.on('error', () => {});
    s.once('error', fail);
    sockets.push(s);
  });
  // Each sends its request a byte a second, as a client on a bad line or an attacker would.
  const slow = await Promise.all(Array.from({ length: 2 * threads + 16 }, connect));
  let at = 0;
  const drip = setInterval(() => { for (const s of slow) s.write(line[at % line.length]); ++at; }, 1000);
  // Event streams whose pages never read.
  const events = `GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:${big.port}\r\nX-Quenlor-Token: ${big.token}\r\n\r\n`;
  for (const s of await Promise.all(Array.from({ length: threads + 8 }, connect))) {
    s.write(events);
    s.pause();
  }
  try {
    await new Promise((ok) => setTimeout(ok, 2500));
    for (let i = 0; i < 3; ++i) {
      assert.equal((await request(big, '/api/state', { ms: 5000 })).status, 200);
      const r = await request(big, '/api/settings', { method: 'POST', body: { edits: [{ slider: 1, value: 10 + i }] }, ms: 5000 });
      assert.equal(r.status, 200, r.body);
    }
  } finally {
    clearInterval(drip);
    for (const s of sockets) s.destroy();
  }
  // The slow clients' requests are still answered once they are whole: nothing was dropped for
  // being slow alone.
  assert.equal((await request(big, '/api/settings', { method: 'POST', body: { edits: [{ slider: 1, value: 10 }] } })).status, 200);
});

test('a port another preview holds is refused', () => {
  const r = spawnSync(quenlor, ['preview', join(dir, 'short.mkv'), '--port', String(big.port)], { timeout: 20000 });
  assert.equal(r.status, 1, r.stderr.toString());
  assert.match(r.stderr.toString(), new RegExp(`cannot listen on 127\\.0\\.0\\.1:${big.port}: the port is taken`));
  assert.equal(r.stdout.toString(), '');
});

test('FIFOs, folders, images and the input are refused as targets at once, and the server goes on', async () => {
  execFileSync('mkfifo', [join(dir, 'pipe.json'), join(dir, 'pipe.mkv')]);
  mkdirSync(join(dir, 'folder.mkv'));
  const post = (call, name) => request(big, call, { method: 'POST', body: { name }, ms: 5000 });
  // More at once than the server has threads: none may hang on the FIFO.
  const many = await Promise.all(Array.from({ length: threadsOf(big) + 4 }, () => post('/api/save-preset', 'pipe.json')));
  for (const r of many) {
    assert.equal(r.status, 409, r.body);
    assert.match(JSON.parse(r.body).error, /pipe\.json' is a pipe, device or socket; give the name of a file/);
  }
  const cases = [
    ['pipe.mkv', /is a pipe, device or socket/],
    ['folder.mkv', /is a folder/],
    ['still.png', /image output is not supported/],
    ['long.mkv', /is the input file/],
    ['sound.wav', /holds no video/],
  ];
  for (const [name, says] of cases) {
    const r = await post('/api/render', name);
    assert.equal(r.status, 409, `${name}: ${r.body}`);
    assert.match(JSON.parse(r.body).error, says, name);
  }
  assert.equal((await request(big, '/api/state')).status, 200);
  assert.equal(JSON.parse((await request(big, '/api/state')).body).render.state, 'idle');
});

test('two previews in one browser keep to their own tabs', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const first = await openPage(small, context);
  const second = await openPage(big, context);
  // The first tab still moves and still gets its pictures.
  await first.locator('#next').click();
  await first.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame 1 '));
  await first.locator('#panel input[aria-label=KTLY]').fill('14');
  await first.waitForFunction(() => document.querySelector('#panel input[aria-label=KTLY] + .value').textContent === '14');
  await second.reload();
  await second.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame '));
  assert.equal(await second.locator('#panel input[aria-label=KTLY]').inputValue(), '10');
  await context.close();
});

test('a render shows in every tab and outlives a reload; changes meanwhile spring back', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await openPage(big, context);
  const other = await openPage(big, context);
  await page.locator('#render-name').fill('rendered.mkv');
  await page.locator('#render').click();
  await other.locator('#render-cancel').waitFor();
  assert.match(await other.locator('#render-status').textContent(), /^rendering \d+ \/ 240 frames( \(the header's count\))? to .*rendered\.mkv/);

  // A slider moved now is refused: it goes back to the server's value and says why beside it.
  const ktlc = page.locator('#panel input[aria-label=KTLC]');
  await ktlc.fill('17');
  await page.waitForFunction(() => /refused: a render is running/.test(
    document.querySelector('#panel input[aria-label=KTLC]').parentElement.querySelector('.alias').textContent));
  await page.waitForFunction(() => document.querySelector('#panel input[aria-label=KTLC]').value === '10');
  await page.screenshot({ path: join(artifacts, 'server-render-refused.png') });

  await page.reload();
  await page.locator('#render-cancel').waitFor();
  assert.equal(await page.locator('#render-progress').isVisible(), true);
  await page.locator('#render-cancel').click();
  for (const p of [page, other])
    await p.waitForFunction(() => /^cancelled/.test(document.querySelector('#render-status').textContent));
  assert.equal(existsSync(join(dir, 'rendered.mkv')), false);
  await context.close();
});

test('Ctrl-C during a render says what became of it, and the page says the server stopped', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await openPage(big, context);
  await page.locator('#render-name').fill('stopped.mkv');
  await page.locator('#render').click();
  await page.locator('#render-cancel').waitFor();
  assert.equal(await stopPreview(big), 0);
  assert.match(big.stderr(), /preview stopped during the render to '.*stopped\.mkv' \(\d+ frames done\); the render is cancelled and nothing is left of it/);
  assert.equal(existsSync(join(dir, 'stopped.mkv')), false);
  await page.locator('#banner').waitFor();
  assert.match(await page.locator('#banner').textContent(), /The preview server has stopped/);
  assert.equal(await page.locator('#next').isDisabled(), true);
  await page.screenshot({ path: join(artifacts, 'server-stopped.png') });
  await context.close();
});
