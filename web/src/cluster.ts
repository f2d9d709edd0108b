// Several servers (nodes of a cluster) for the web client: the WebSocket doors it knows,
// the order it tries them in after a break, and the redirect (170) that sends it to the
// node that plays a table, checked before it is followed.
//
// A redirect names the node's host and its TCP ports, not its WebSocket door. The client
// goes to the door on that host at the port of the door it uses now (ws://HOST:PORT/ws,
// wss:// when it uses wss): every node of a deployment runs its door on the same port
// (vexo-server --web-port, 8080 by default).

import { decode, NODE_HOST_BYTES } from './protocol/records';

/** What the player asked for when it was sent on (EXT_REDIRECT_T.what). */
export const Redirect = { Join: 1, Observe: 2, Reclaim: 3, Lobby: 4 } as const;
/** What a ticket came to (EXT_TICKET_RSP_T.status). */
export const Ticket = { Ok: 0, Unknown: 1, WrongName: 2 } as const;
/** Redirects followed without the player asking anything in between (a loop guard). */
export const MAX_REDIRECTS_IN_ROW = 3;

export interface NodeRedirect {
  what: number;
  gameId: number;
  port: number;
  tlsPort: number;
  side: number;
  ticket: Uint8Array;  // a secret: never shown
  host: string;
}

/** The host text: 1 to 63 bytes of printable ASCII (no space), NUL-padded; null otherwise. */
export function readNodeHost(bytes: Uint8Array): string | null {
  let n = 0;
  while (n < bytes.length && bytes[n] !== 0) {
    if (bytes[n] <= 0x20 || bytes[n] > 0x7e) return null;
    n++;
  }
  if (n === 0 || n >= NODE_HOST_BYTES || bytes.length !== NODE_HOST_BYTES) return null;
  if (bytes.subarray(n).some((b) => b !== 0)) return null;
  return String.fromCharCode(...bytes.subarray(0, n));
}

/** A redirect's payload, checked; null (with the reason in why) when it is not followed. */
export function readRedirect(p: Uint8Array, why: { text: string } = { text: '' }): NodeRedirect | null {
  const r = decode('EXT_REDIRECT_T', p);
  if (!r) {
    why.text = 'a short redirect';
    return null;
  }
  const host = readNodeHost(r.host as Uint8Array);
  if (host === null) {
    why.text = 'a redirect whose host name is not printable ASCII';
    return null;
  }
  const what = r.what as number, gameId = r.gameId as number;
  const port = r.port as number, tlsPort = r.tlsPort as number;
  const lobby = what === Redirect.Lobby;
  if (what < Redirect.Join || what > Redirect.Lobby || (gameId === 0) !== lobby ||
      port > 65535 || tlsPort > 65535 || (port === 0 && tlsPort === 0)) {
    why.text = `a malformed redirect to ${host}`;
    return null;
  }
  return { what, gameId, port, tlsPort, side: r.side as number, ticket: r.ticket as Uint8Array, host };
}

/** The WebSocket door of node `host`, by the door `current` (same scheme, port and path). */
export function nodeDoor(current: string, host: string): string | null {
  let url: URL;
  try {
    url = new URL(current);
  } catch {
    return null;
  }
  url.hostname = host.includes(':') && !host.startsWith('[') ? `[${host}]` : host;
  return url.toString();
}

/**
 * The doors to try: `own` (the page's own door, or the one typed) first, then `more`
 * (each a ws:// or wss:// URL, or a host[:port] taken as a door like own), each once.
 */
export function doorList(own: string, more: readonly string[] = []): string[] {
  const out: string[] = [own];
  for (const m of more) {
    const text = m.trim();
    if (!text) continue;
    let door: string | null = null;
    if (/^wss?:\/\//.test(text)) {
      door = text;
    } else {
      try {
        const url = new URL(own);
        const at = new URL(`${url.protocol}//${text}`);
        url.host = at.host;
        door = url.toString();
      } catch {
        door = null;
      }
    }
    if (door && !out.includes(door)) out.push(door);
  }
  return out;
}

/** After a break at `current`: current first (it may be back at once), then the others. */
export function reconnectOrder(doors: readonly string[], current: string): string[] {
  return [current, ...doors.filter((d) => d !== current)];
}

/** Counts redirects in a row; the player's own request starts the count again. */
export class RedirectGuard {
  private inRow = 0;
  asked(): void {
    this.inRow = 0;
  }
  /** True when one more may be followed (and counts it). */
  follow(): boolean {
    if (this.inRow >= MAX_REDIRECTS_IN_ROW) return false;
    this.inRow++;
    return true;
  }
  get count(): number {
    return this.inRow;
  }
}
