// What the browser tests share: the built program, the system's chromium, starting a preview.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const build = resolve(process.env.QUENLOR_BUILD_DIR || join(dirname(fileURLToPath(import.meta.url)), '../../build'));
export const quenlor = join(build, 'quenlor');
export const artifacts = join(build, 'browser-artifacts');
export const chromiumArgs = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic'];

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const p of ['/usr/bin/chromium', '/usr/bin/chromium-browser']) if (existsSync(p)) return p;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
}

// Starts quenlor preview with `args` and resolves with the address it prints, its process and
// what it wrote on stderr so far.
export function startPreview(args) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(quenlor, ['preview', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n').find((l) => l.startsWith('http://'));
      if (line) {
        const url = line.trim();
        resolvePromise({ child, url, port: Number(new URL(url).port), token: new URL(url).searchParams.get('token'),
          stderr: () => err });
      }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => reject(new Error(`quenlor preview exited with ${code}: ${err}`)));
  });
}

// Stops a preview with SIGINT and resolves with its exit status.
export function stopPreview(server) {
  server.child.removeAllListeners('exit');
  const exited = new Promise((ok) => server.child.on('exit', (code, signal) => ok(code ?? signal)));
  server.child.kill('SIGINT');
  return exited;
}
