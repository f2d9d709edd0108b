// What the browser tests share: a vexo-server started on free ports with the built web
// client, Debian's Chromium driven by playwright-core, and helpers to play on the board.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const webRoot = join(here, '..', 'dist');
export const artefacts = process.env.VEXO_E2E_OUT ?? join(here, '..', 'test-results');
mkdirSync(artefacts, { recursive: true });

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export async function waitFor(check, what, ms = 10000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Resolves once something accepts connections on the port. */
export function waitForPort(port, ms = 10000) {
  return waitFor(() => new Promise((resolve) => {
    const s = connect(port, '127.0.0.1');
    s.once('connect', () => (s.destroy(), resolve(true)));
    s.once('error', () => resolve(false));
  }), `port ${port}`, ms);
}

/** Starts a program; resolves once a line of its output matches `ready`. */
export function startProgram(path, args, ready, env = {}) {
  const child = spawn(path, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let output = '';
  const seen = new Promise((resolve, reject) => {
    const onData = (chunk) => {
      output += chunk;
      if (ready.test(output)) resolve();
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => reject(new Error(`${path} exited (${code}) before it was ready:\n${output}`)));
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
  child.once('exit', () => clearTimeout(timer));
  return { child, ready: seen, output: () => output };
}

export async function startServer(extra = []) {
  const server = process.env.VEXO_SERVER;
  if (!server) throw new Error('VEXO_SERVER must name the vexo-server to test');
  // A free port may be taken by another program before the server binds it: try again.
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const webPort = await freePort();
    const p = startProgram(server, ['--port', String(port), '--web-port', String(webPort), '--web-root', webRoot,
      '--db', 'none', ...extra], /web client at/);
    try {
      await p.ready;
      return { ...p, port, webPort, url: `http://127.0.0.1:${webPort}/` };
    } catch (e) {
      if (attempt === 5 || !/already in use|cannot open the web port/.test(String(e.message))) throw e;
    }
  }
}

export function stop(p) {
  if (p && p.child.exitCode === null) p.child.kill('SIGTERM');
}

export async function browser() {
  return chromium.launch({
    executablePath: process.env.VEXO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
}

/** Clicks the point (x, y) of the board (x from the left, y from the top). */
export async function clickPoint(page, size, x, y) {
  await page.locator('#board').waitFor({ state: 'visible' });
  const box = await page.locator('#board').boundingBox();
  const cell = box.width / (size + 1);
  await page.mouse.click(box.x + cell * (x + 1), box.y + cell * (y + 1));
}

/** The side of each point, as the page's session holds it (0 empty, 1 white, 2 black). */
export async function stones(page) {
  return page.evaluate(() => Array.from(window.vexoSession?.game?.board.cells ?? []));
}

export async function shot(page, name) {
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
}
