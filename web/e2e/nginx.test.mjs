// The same client behind a real nginx that terminates TLS (a certificate made for the
// test): the page loads over https and plays over wss, as docs/deploy/nginx.conf sets up.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { browser, clickPoint, freePort, shot, startServer, stop, waitFor, waitForPort } from './harness.mjs';

let server;
let chrome;
let nginx;
let dir;
let httpsPort;

function nginxConfig(webPort) {
  // The deployment example, with this test's ports, files and certificate.
  const example = readFileSync(fileURLToPath(new URL('../../docs/deploy/nginx.conf', import.meta.url)), 'utf8');
  const site = example
    .replace(/server 127\.0\.0\.1:8080;/, `server 127.0.0.1:${webPort};`)
    .replace(/listen 443 ssl;\n\s*listen \[::\]:443 ssl;/, `listen 127.0.0.1:${httpsPort} ssl;`)
    .replace(/ssl_certificate\s+\S+;/, `ssl_certificate ${dir}/cert.pem;`)
    .replace(/ssl_certificate_key\s+\S+;/, `ssl_certificate_key ${dir}/key.pem;`)
    .replace(/# Plain HTTP only redirects\.[\s\S]*$/, '');
  return `daemon off;\nmaster_process off;\npid ${dir}/nginx.pid;\nerror_log ${dir}/error.log;\n` +
    `events {}\nhttp {\n  access_log ${dir}/access.log;\n  client_body_temp_path ${dir};\n  proxy_temp_path ${dir};\n` +
    `  fastcgi_temp_path ${dir};\n  uwsgi_temp_path ${dir};\n  scgi_temp_path ${dir};\n${site}\n}\n`;
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vexo-nginx-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', `${dir}/key.pem`, '-out', `${dir}/cert.pem`], { stdio: 'ignore' });
  server = await startServer();
  httpsPort = await freePort();
  writeFileSync(`${dir}/nginx.conf`, nginxConfig(server.webPort));
  nginx = spawn('nginx', ['-c', `${dir}/nginx.conf`, '-p', dir], { stdio: 'inherit' });
  await waitForPort(httpsPort);
  chrome = await browser();
});
after(async () => {
  await chrome?.close();
  nginx?.kill('SIGTERM');
  stop(server);
  rmSync(dir, { recursive: true, force: true });
});

test('a game over wss through nginx', async () => {
  const open = async (name) => {
    const context = await chrome.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const origin = `https://127.0.0.1:${httpsPort}`;
    await page.goto(`${origin}/?name=${name}&mute=1`);
    await page.waitForFunction(() => window.vexoSession?.stage === 'lobby', null, { timeout: 15000 });
    assert.equal(await page.inputValue('#server'), `wss://127.0.0.1:${httpsPort}/ws`);
    return page;
  };
  const erin = await open('erin');
  const fred = await open('fred');
  await erin.fill('#size', '9');
  await erin.click('#create-form button[type=submit]');
  await waitFor(() => erin.evaluate(() => window.vexoSession.stage === 'waiting'), 'the table to open');
  await fred.getByRole('button', { name: /Join table/ }).first().click();
  await erin.getByRole('button', { name: 'Accept' }).click();
  await waitFor(() => fred.evaluate(() => window.vexoSession.stage === 'playing'), 'the game to start');
  await clickPoint(erin, 9, 4, 4);
  await waitFor(() => fred.evaluate(() => window.vexoSession.game.moves.length === 1), 'the move through nginx');
  await fred.click('#resign');
  await fred.click('#confirm-yes');
  await waitFor(() => erin.evaluate(() => window.vexoSession.stage === 'over'), 'the resignation');
  assert.match(await erin.textContent('#result'), /Black wins by resignation/);
  await shot(erin, 'nginx-result');
});
