// A game in two pages survives a restart of the server: the pages say so, reconnect by
// themselves, reclaim their seats and play on.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { browser, clickPoint, startServer, startServerOn, stop, waitFor } from './harness.mjs';

let server;
let chrome;
let dir;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vexo-restart-'));
  server = await startServer(['--db', join(dir, 'games.sqlite')]);
  chrome = await browser();
});
after(async () => {
  await chrome?.close();
  stop(server);
  rmSync(dir, { recursive: true, force: true });
});

async function open(name) {
  const page = await (await chrome.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.goto(`${server.url}?name=${name}&mute=1`);
  await page.waitForFunction(() => window.vexoSession?.stage === 'lobby');
  return page;
}
const moves = (p) => p.evaluate(() => window.vexoSession.game?.moves.length ?? -1);

test('a game goes on across a restart of the server', async () => {
  const a = await open('hana');
  const b = await open('ivan');
  await a.fill('#size', '9');
  await a.click('#create-form button[type=submit]');
  await waitFor(() => a.evaluate(() => window.vexoSession.stage === 'waiting'), 'the table');
  const table = await a.evaluate(() => window.vexoSession.ownTable);
  await waitFor(() => b.evaluate((t) => window.vexoSession.tables.has(t), table), 'the table in the lobby');
  await b.getByRole('button', { name: `Join table ${table}` }).click();
  await a.getByRole('button', { name: 'Accept' }).click();
  await waitFor(async () => (await a.evaluate(() => window.vexoSession.stage)) === 'playing', 'the game');
  await clickPoint(a, 9, 2, 2);
  await waitFor(async () => (await moves(b)) === 1, 'the first move');

  const { port, webPort } = server;
  server.child.kill('SIGTERM');
  await waitFor(() => server.child.exitCode !== null, 'the server to stop');
  server = await startServerOn(port, webPort, ['--db', join(dir, 'games.sqlite')]);
  await waitFor(async () => /back in the game/.test(await b.textContent('#table-chat')), 'the reconnect', 20000);
  assert.match(await b.textContent('#table-chat'), /restarting/);
  await waitFor(async () => (await a.evaluate(() => window.vexoSession.stage)) === 'playing', 'black back at the table', 20000);
  await clickPoint(b, 9, 6, 6);
  await waitFor(async () => (await moves(a)) === 2 && (await moves(b)) === 2, 'a move after the restart');
});
