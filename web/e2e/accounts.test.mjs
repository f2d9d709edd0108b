// Accounts from the browser: a name made an account with a password, refused to anyone
// without it, logged in to with it (the rank shows), and who is online with their ranks.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { browser, startServer, stop, waitFor } from './harness.mjs';

let server;
let chrome;
let dir;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vexo-accounts-'));
  server = await startServer(['--db', join(dir, 'games.sqlite')]);
  chrome = await browser();
});
after(async () => {
  await chrome?.close();
  stop(server);
  rmSync(dir, { recursive: true, force: true });
});

async function connect(name, password, register = false) {
  const page = await (await chrome.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.goto(`${server.url}?mute=1`);
  await page.fill('#name', name);
  await page.fill('#password', password);
  if (register) await page.check('#register');
  await page.click('#connect-button');
  return page;
}

test('an account is made, refused without its password and logged in to with it', async () => {
  const owner = await connect('yuki', 'a long enough secret', true);
  await waitFor(() => owner.evaluate(() => window.vexoSession.lobbyChat.some((l) => /your account now/.test(l.text))), 'the account');
  assert.equal(await owner.inputValue('#password'), '', 'the form forgets the password');
  await owner.close();

  const guesser = await connect('yuki', 'wrong guess');
  await waitFor(async () => /cannot log in: wrong password/.test(await guesser.textContent('#connect-error')), 'the refusal');

  const back = await connect('Yuki', 'a long enough secret');
  await waitFor(() => back.evaluate(() => window.vexoSession.rank !== ''), 'the login');
  assert.match(await back.textContent('#status'), /yuki \(10k\?\)|Yuki \(10k\?\)/);
  const guest = await connect('zoe', '');
  await waitFor(() => guest.evaluate(() => window.vexoSession.online.length >= 2), 'who is online');
  const online = await guest.textContent('#online');
  assert.match(online, /yuki\s*10k\?/);
  assert.match(online, /zoe\s*guest/);
});
