// Handicap and undo from the browser: a 9-line game with four handicap stones (white
// moves first), an undo accepted by the opponent and one refused.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { browser, clickPoint, startServer, stones, stop, waitFor } from './harness.mjs';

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
  const page = await (await chrome.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.goto(`${server.url}?name=${name}&mute=1`);
  await page.waitForFunction(() => window.vexoSession?.stage === 'lobby');
  return page;
}
const moves = (p) => p.evaluate(() => window.vexoSession.game?.moves.length ?? -1);

test('a handicap game with an undo taken back and one refused', async () => {
  const black = await open('kira');
  const white = await open('lena');
  await black.fill('#size', '9');
  await black.selectOption('#colour', '2');
  await black.selectOption('#handicap', '4');
  assert.equal(await black.inputValue('#komi'), '0.5');
  await black.click('#create-form button[type=submit]');
  await waitFor(() => black.evaluate(() => window.vexoSession.stage === 'waiting'), 'the table');
  const table = await black.evaluate(() => window.vexoSession.ownTable);
  await waitFor(() => white.evaluate((t) => window.vexoSession.tables.get(t)?.handicap === 4, table), 'the handicap in the lobby');
  await white.getByRole('button', { name: `Join table ${table}` }).click();
  await black.getByRole('button', { name: 'Accept' }).click();
  await waitFor(async () => (await white.evaluate(() => window.vexoSession.game?.handicap)) === 4, 'the handicap stones');
  const cells = await stones(white);
  for (const p of [6 + 2 * 9, 2 + 6 * 9, 2 + 2 * 9, 6 + 6 * 9]) assert.equal(cells[p], 2, `a black stone at ${p}`);
  // White moves first; then takes its move back with black's leave.
  await clickPoint(white, 9, 4, 4);
  await waitFor(async () => (await moves(black)) === 1, 'white’s first move');
  await white.click('#undo');
  await black.getByRole('button', { name: 'Allow' }).click();
  await waitFor(async () => (await stones(white))[4 + 4 * 9] === 0 && (await moves(white)) === 0, 'the move taken back');
  await clickPoint(white, 9, 3, 3);
  await waitFor(async () => (await moves(black)) === 1, 'white’s move again');
  await white.click('#undo');
  await black.getByRole('button', { name: 'Refuse' }).click();
  await waitFor(async () => /declined/.test(await white.textContent('#table-chat')), 'the refusal');
  assert.equal((await stones(black))[3 + 3 * 9], 1, 'the stone stays');
});
