// A page against vexo's other players: a person at vexo-cli, and gnugo through vexo-gtp.
// Also the figures the closing note asks for: the time from one page's click to the stone
// on the other page, and the time to the first board.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artefacts, browser, clickPoint, shot, startProgram, startServer, stop, waitFor } from './harness.mjs';

const apps = process.env.VEXO_SERVER.replace(/vexo-server$/, '');
// Debian puts gnugo in /usr/games, which a PATH may leave out.
const gnugo = existsSync('/usr/games/gnugo') ? '/usr/games/gnugo' : 'gnugo';
let server;
let chrome;

before(async () => {
  server = await startServer();
  chrome = await browser();
});
after(async () => {
  await chrome?.close();
  stop(server);
});

async function open(name) {
  const context = await chrome.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${server.url}?name=${name}&mute=1`);
  await page.waitForFunction(() => window.vexoSession?.stage === 'lobby');
  return page;
}

const session = (page, what) => page.evaluate(what);

test('a page plays a person at vexo-cli', async () => {
  const child = spawn(`${apps}vexo-cli`, ['--host', '127.0.0.1', '--port', String(server.port), '--name', 'tom'],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (c) => (out += c));
  child.stderr.on('data', (c) => (out += c));
  const say = (line) => child.stdin.write(`${line}\n`);
  try {
    say('create 9 black');
    const page = await open('uma');
    const table = await waitFor(() => session(page, () => [...window.vexoSession.tables.values()]
      .find((t) => t.status === 5 && t.blackName === 'tom')?.gameId), 'tom’s table');
    await page.getByRole('button', { name: `Join table ${table}` }).click();
    await waitFor(() => /join|asks/i.test(out), 'the offer at vexo-cli');
    say('accept');
    await waitFor(() => session(page, () => window.vexoSession.stage === 'playing'), 'the game to start');
    say('move E5');
    await waitFor(() => session(page, () => window.vexoSession.game.moves.length === 1), 'tom’s move on the page');
    await clickPoint(page, 9, 2, 2);
    await waitFor(() => /C7/.test(out), 'the page’s move at vexo-cli');
    await page.click('#resign');
    await page.click('#confirm-yes');
    await waitFor(() => /resign/i.test(out), 'the resignation at vexo-cli');
    await waitFor(() => session(page, () => window.vexoSession.stage === 'over'), 'the result on the page');
    await shot(page, 'against-cli');
  } finally {
    child.kill();
  }
});

test('a page plays gnugo through vexo-gtp, and the figures', async () => {
  const gtp = startProgram(`${apps}vexo-gtp`, ['--host', '127.0.0.1', '--port', String(server.port), '--name', 'gnugo',
    '--create', '9', '--colour', 'white', '--games', '1', '--', gnugo, '--mode', 'gtp', '--level', '1'], /./);
  try {
    const started = Date.now();
    const page = await open('vera');
    const firstBoard = Date.now() - started;
    const table = await waitFor(() => session(page, () => [...window.vexoSession.tables.values()]
      .find((t) => t.status === 5 && (t.blackName === 'gnugo' || t.whiteName === 'gnugo'))?.gameId), 'gnugo’s table');
    await page.getByRole('button', { name: `Join table ${table}` }).click();
    await waitFor(() => session(page, () => window.vexoSession.stage === 'playing'), 'the game to start');
    // Page (black) against gnugo: each of our clicks to gnugo's answer on the board.
    const candidates = [[2, 2], [6, 6], [2, 6], [6, 2], [4, 4], [4, 2], [2, 4], [6, 4], [4, 6]];
    for (let i = 0; i < 5; i++) {
      const cells = await session(page, () => Array.from(window.vexoSession.game.board.cells));
      const [x, y] = candidates.find(([cx, cy]) => cells[cx + cy * 9] === 0);
      const count = await session(page, () => window.vexoSession.game.moves.length);
      await clickPoint(page, 9, x, y);
      await waitFor(() => page.evaluate((n) => window.vexoSession.game.moves.length >= n, count + 2), 'gnugo’s answer', 30000);
    }
    await shot(page, 'against-gnugo');
    writeFileSync(join(artefacts, 'first-board-ms.txt'), `${firstBoard}\n`);
  } catch (e) {
    console.error(gtp.output());
    throw e;
  } finally {
    stop(gtp);
  }
});

test('click to stone on the other page', async () => {
  const a = await open('wes');
  const b = await open('xia');
  await a.fill('#size', '19');
  await a.click('#create-form button[type=submit]');
  await waitFor(() => session(a, () => window.vexoSession.stage === 'waiting'), 'the table');
  const table = await a.evaluate(() => window.vexoSession.ownTable);
  await waitFor(() => b.evaluate((t) => window.vexoSession.tables.has(t), table), 'the table in the lobby');
  await b.getByRole('button', { name: `Join table ${table}` }).click();
  await a.getByRole('button', { name: 'Accept' }).click();
  await waitFor(async () => (await session(a, () => window.vexoSession.stage)) === 'playing' &&
    (await session(b, () => window.vexoSession.stage)) === 'playing', 'the game');
  // Each page stamps, on the machine's clock (Date.now, shared by the pages), the moment a
  // click reaches the canvas and the moment a move of the other side is drawn.
  for (const p of [a, b]) {
    await p.evaluate(() => {
      window.vexoClicks = [];
      window.vexoDrawn = [];
      document.getElementById('board').addEventListener('pointerup', () => window.vexoClicks.push(Date.now()), true);
      let seen = window.vexoSession.game.moves.length;
      const tick = () => {
        const n = window.vexoSession.game?.moves.length ?? 0;
        if (n > seen) window.vexoDrawn.push(Date.now());
        seen = n;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  }
  const latencies = [];
  for (let i = 0; i < 40; i++) {
    const [mover, other] = i % 2 === 0 ? [a, b] : [b, a];
    const x = i % 19;
    const y = 2 * Math.floor(i / 19) + (i % 2);
    await clickPoint(mover, 19, x, y);
    await waitFor(() => other.evaluate((n) => window.vexoDrawn.length >= n, Math.floor(i / 2) + 1), `move ${i + 1}`);
    const clicked = await mover.evaluate(() => window.vexoClicks.at(-1));
    const drawn = await other.evaluate(() => window.vexoDrawn.at(-1));
    latencies.push(drawn - clicked);
  }
  latencies.sort((p, q) => p - q);
  const pick = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  const line = `click to stone on the other page over ${latencies.length} moves: p50 ${pick(0.5).toFixed(1)} ms, p99 ${pick(0.99).toFixed(1)} ms\n`;
  writeFileSync(join(artefacts, 'click-to-stone.txt'), line);
  console.log(line.trim());
  assert.ok(pick(0.5) < 1000);
});
