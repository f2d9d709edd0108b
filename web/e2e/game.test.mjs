// Two browser pages play a whole game on a real vexo-server through its WebSocket door:
// a capture, a ko retake refused on the page with the server's reason, a reload that
// reclaims the seat, passes, a dead stone marked and the result both pages agree on.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { browser, clickPoint, shot, startServer, stones, stop, waitFor } from './harness.mjs';

const N = 9;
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

async function open(name, viewport = { width: 1280, height: 800 }, touch = false) {
  const context = await chrome.newContext({ viewport, hasTouch: touch, isMobile: touch });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`[${name}] ${e.message}`));
  await page.goto(`${server.url}?name=${name}&mute=1`);
  await page.waitForFunction(() => window.vexoSession?.stage === 'lobby');
  return page;
}

const stage = (page) => page.evaluate(() => window.vexoSession.stage);
const moves = (page) => page.evaluate(() => window.vexoSession.game?.moves.length ?? -1);

// Plays at (x, y) and waits until both pages hold `count` moves.
async function play(page, other, x, y, count) {
  await clickPoint(page, N, x, y);
  await waitFor(async () => (await moves(page)) === count && (await moves(other)) === count,
    `move ${count} at ${x},${y} to reach both players`);
}

test('two pages play a game to an agreed result', async () => {
  const alice = await open('alice');
  const bob = await open('bob');
  await alice.fill('#size', String(N));
  await alice.selectOption('#colour', '2');
  await alice.click('#create-form button[type=submit]');
  await waitFor(() => stage(alice).then((s) => s === 'waiting'), 'the table to open');
  await bob.getByRole('button', { name: /Join table/ }).first().click();
  await alice.getByRole('button', { name: 'Accept' }).click();
  await waitFor(async () => (await stage(alice)) === 'playing' && (await stage(bob)) === 'playing', 'the game to start');

  // A ko: black takes at (4,3); white may not take back at once.
  const game = [[3, 2], [4, 2], [2, 3], [5, 3], [3, 4], [4, 4], [8, 8], [3, 3], [4, 3]];
  for (let i = 0; i < game.length; i++) {
    const [mover, other] = i % 2 === 0 ? [alice, bob] : [bob, alice];
    await play(mover, other, ...game[i], i + 1);
  }
  assert.equal((await stones(bob))[3 + 3 * N], 0, 'the captured white stone left the board');
  await clickPoint(bob, N, 3, 3);
  await waitFor(async () => /ko/.test(await bob.textContent('#game-status')), 'the ko refusal on the page');
  assert.equal(await moves(alice), game.length, 'nothing was sent for the refused retake');
  await shot(bob, 'desktop-game');

  // A reload mid-game: the page reconnects and reclaims white's seat.
  await bob.reload();
  await waitFor(async () => (await bob.evaluate(() => window.vexoSession?.game?.moves.length)) === game.length,
    'the reloaded page to reclaim its seat');
  await play(bob, alice, 0, 8, game.length + 1);

  // Passes, then scoring: white marks black's lone stone dead; both accept.
  await alice.click('#pass');
  await waitFor(async () => (await moves(bob)) === game.length + 2, 'black’s pass');
  await bob.click('#pass');
  await waitFor(async () => (await stage(alice)) === 'scoring' && (await stage(bob)) === 'scoring', 'scoring');
  await clickPoint(bob, N, 8, 8);
  await waitFor(() => alice.evaluate(() => window.vexoSession.game.dead.size === 1), 'the dead stone marked');
  await alice.click('#done');
  await bob.click('#done');
  await waitFor(async () => (await stage(alice)) === 'over' && (await stage(bob)) === 'over', 'the result');
  const a = await alice.textContent('#result');
  const b = await bob.textContent('#result');
  assert.equal(a, b);
  assert.match(a, /wins by/);
  await shot(alice, 'desktop-result');
});

test('the lobby and board fit a phone', async () => {
  const carol = await open('carol', { width: 390, height: 844 }, true);
  await shot(carol, 'phone-lobby');
  const dave = await open('dave', { width: 390, height: 844 });
  await carol.fill('#size', '13');
  await carol.click('#create-form button[type=submit]');
  await waitFor(() => stage(carol).then((s) => s === 'waiting'), 'the table to open');
  await dave.getByRole('button', { name: /Join table/ }).first().click();
  await carol.getByRole('button', { name: 'Accept' }).click();
  await waitFor(async () => (await stage(dave)) === 'playing' && (await stage(carol)) === 'playing', 'the game to start');
  const width = await dave.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `nothing wider than the phone (${width})`);
  // A tap previews the stone, a second tap on the same point plays it.
  const box = await carol.locator('#board').boundingBox();
  const cell = box.width / 14;
  await carol.touchscreen.tap(box.x + cell * 4, box.y + cell * 4);
  await carol.waitForTimeout(200);
  assert.equal(await moves(dave), 0, 'one tap only previews');
  await carol.touchscreen.tap(box.x + cell * 4, box.y + cell * 4);
  await waitFor(async () => (await moves(dave)) === 1 && (await moves(carol)) === 1, 'the second tap to play');
  await carol.waitForTimeout(100);
  await shot(carol, 'phone-game');
});
