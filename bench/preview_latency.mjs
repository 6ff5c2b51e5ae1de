// The time from a slider change (or a → key in the settings panel) to the new frame on the page
// of quenlor preview, measured inside Debian's chromium. Run through bench/preview_latency.sh.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';

const [quenlor, clip, driverDir, rounds] = process.argv.slice(2);
const { chromium } = createRequire(`${driverDir}/`)('playwright-core');

const server = spawn('taskset', ['-c', '0', quenlor, 'preview', clip, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((ok) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const line = out.split('\n').find((l) => l.startsWith('http://'));
    if (line) ok(line.trim());
  });
});
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
});
const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
await page.goto(url);
await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame 0'));

// Runs `act` in the page and resolves with the milliseconds until the status line (written once
// both pictures are decoded, right before they are drawn) changes and the next frame is painted.
const timed = (act) => page.evaluate((source) => new Promise((ok) => {
  const status = document.querySelector('#status');
  const t0 = performance.now();
  new MutationObserver((_, obs) => {
    obs.disconnect();
    requestAnimationFrame(() => ok({ ms: performance.now() - t0, text: status.textContent }));
  }).observe(status, { childList: true, characterData: true, subtree: true });
  (0, eval)(source)();
}), act);

const slider = `() => { const s = document.querySelector('#panel input[aria-label=KTLY]');
  s.value = s.value === '10' ? '11' : '10'; s.dispatchEvent(new Event('input')); }`;
const step = `() => { document.querySelector('#panel').focus();
  document.querySelector('#panel').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true })); }`;

function report(name, samples) {
  const ms = samples.map((s) => s.ms).sort((a, b) => a - b);
  const at = (q) => ms[Math.min(ms.length - 1, Math.floor(q * ms.length))].toFixed(1);
  console.log(`${name}: median ${at(0.5)} ms, p90 ${at(0.9)} ms, max ${at(1)} ms over ${ms.length}; last: ${samples.at(-1).text}`);
}

// Away from the clip's start, so that a slider change analyses the whole window of 7 afresh.
await page.evaluate(() => {
  const f = document.querySelector('#frame-number');
  f.value = '10';
  f.dispatchEvent(new Event('change'));
});
await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('frame 10 '));
const n = Number(rounds || 30);
const slides = [], steps = [];
for (let i = 0; i < n; ++i) slides.push(await timed(slider));
for (let i = 0; i < n; ++i) steps.push(await timed(step));
report('slider to frame', slides);
report('next frame', steps);
// Where the time went, from the page's own counters: request to reply (the server: the filter
// and the picture's conversion), reply to both pictures in hand (transfer), and the paint.
const times = await page.evaluate(() => window.quenlorTimes);
const median = (k) => { const v = times.map((t) => t[k]).sort((a, b) => a - b); return v[v.length >> 1].toFixed(1); };
console.log(`of which (median over ${times.length}): reply ${median('reply')} ms, pictures ${median('pictures')} ms, ` +
  `paint ${median('paint')} ms (both 720 x 480 pictures)`);
await browser.close();
server.kill('SIGINT');
