// quenlor preview on a clip whose container has no index (an MPEG program stream): a far frame
// is reached by decoding every frame before it, and the status line says how far it has got
// until the frame arrives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumArgs, findChromium, startPreview, stopPreview } from './support.mjs';

const FRAMES = 1500, FAR = 1400;
let dir, server, browser, page;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quenlor-browser-'));
  const clip = join(dir, 'clip.mpg');
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=720x480:rate=30000/1001',
    '-frames:v', String(FRAMES), '-c:v', 'mpeg2video', '-q:v', '8', '-g', '15', clip]);
  server = await startPreview([clip, '--port', '0']);
  browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
  page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame 0'));
});

after(async () => {
  try {
    if (browser) await browser.close();
    if (server) assert.equal(await stopPreview(server), 0, server.stderr());
  } finally {
    if (dir) rmSync(dir, { recursive: true, force: true });
  }
});

test('a far frame decoded through shows how far the decoding has got, then the frame', async () => {
  // Every text the status line shows on the way.
  await page.evaluate(() => {
    window.statusTexts = [];

    new MutationObserver(() => window.statusTexts.push(document.querySelector('#status').textContent))
      .observe(document.querySelector('#status'), { childList: true, characterData: true, subtree: true });
  });
  await page.locator('#frame-number').fill(String(FAR));
  await page.locator('#frame-number').dispatchEvent('change');
  await page.waitForFunction((f) => document.querySelector('#status').textContent.startsWith(`frame ${f} `), FAR,
    { timeout: 60000 });
  const texts = await page.evaluate(() => window.statusTexts);
  const steps = texts.map((t) => t.match(/^decoding to frame (\d+): (\d+) of (\d+)$/)).filter(Boolean);
  assert.ok(steps.length > 0, `no progress shown: ${JSON.stringify(texts)}`);
  for (const [, to, at, of] of steps) {
    assert.equal(Number(to), FAR);
    assert.equal(Number(of), FAR);
    assert.ok(Number(at) <= FAR);
  }
  assert.match(texts.at(-1), new RegExp(`^frame ${FAR} `));
});
