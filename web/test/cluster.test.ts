// The web client on a cluster: the doors it knows and tries, the redirect's checks, and
// the session following a redirect over fake WebSocket doors (one per node), as a page
// would against real nodes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { doorList, MAX_REDIRECTS_IN_ROW, nodeDoor, readNodeHost, readRedirect, reconnectOrder, Redirect, Ticket } from '../src/cluster';
import { decodeFrame, encodeFrame } from '../src/protocol/frame';
import { decode, encode, NODE_HOST_BYTES } from '../src/protocol/records';
import { EXT_SPOKEN, Ext, Msg } from '../src/protocol/types';
import { Session } from '../src/session';

function hostBytes(text: string | number[]): Uint8Array {
  const b = new Uint8Array(NODE_HOST_BYTES);
  b.set(typeof text === 'string' ? [...text].map((c) => c.charCodeAt(0)) : text);
  return b;
}

function redirect(what: number, gameId: number, host: string | number[] = 'node-b.example', port = 7777, tlsPort = 0): Uint8Array {
  return encode('EXT_REDIRECT_T', {
    type: Msg.Redirect, what, gameId, port, tlsPort, side: 0, ticket: new Uint8Array(32).fill(0x42), host: hostBytes(host),
  });
}

describe('doors', () => {
  it.each([
    ['ws://a.example:8080/ws', 'b.example', 'ws://b.example:8080/ws'],
    ['wss://a.example/ws', '10.0.0.7', 'wss://10.0.0.7/ws'],
    ['ws://127.0.0.1:9000/ws', '::1', 'ws://[::1]:9000/ws'],
    ['not a url', 'b.example', null],
  ])('the door of a node from %s to %s', (current, host, door) => {
    expect(nodeDoor(current, host)).toBe(door);
  });
  it('lists the own door first, then the others once each', () => {
    expect(doorList('ws://a:8080/ws', ['b', 'ws://c:9/ws', 'b', ' ', 'a:8080', 'd:81'])).toEqual([
      'ws://a:8080/ws', 'ws://b:8080/ws', 'ws://c:9/ws', 'ws://d:81/ws',
    ]);
  });
  it('reconnects to the lost door first, then the others in order', () => {
    expect(reconnectOrder(['a', 'b', 'c'], 'b')).toEqual(['b', 'a', 'c']);
  });
});

describe('redirect checks', () => {
  it.each<[string, Uint8Array, boolean]>([
    ['a name', hostBytes('node-b.example'), true],
    ['63 bytes', hostBytes('h'.repeat(63)), true],
    ['empty', hostBytes(''), false],
    ['a space', hostBytes('bad host'), false],
    ['an escape', hostBytes('a\x1b[2J'), false],
    ['not ASCII', hostBytes([0x63, 0xc3, 0xa9]), false],
    ['bytes after the NUL', hostBytes([0x61, 0, 0x62]), false],
    ['no NUL', hostBytes('h'.repeat(64)), false],
  ])('host text: %s', (_, bytes, ok) => {
    expect(readNodeHost(bytes) !== null).toBe(ok);
  });
  it.each<[string, Uint8Array]>([
    ['what 0', redirect(0, 5)],
    ['what 5', redirect(5, 5)],
    ['a join without a table', redirect(Redirect.Join, 0)],
    ['the lobby with a table', redirect(Redirect.Lobby, 5)],
    ['no port', redirect(Redirect.Join, 5, 'b', 0, 0)],
    ['a port too big', redirect(Redirect.Join, 5, 'b', 70000)],
    ['a bad host', redirect(Redirect.Join, 5, 'b\x07')],
    ['too short', new Uint8Array(100)],
  ])('refused: %s', (_, payload) => {
    expect(readRedirect(payload)).toBeNull();
  });
  it('takes a good one', () => {
    expect(readRedirect(redirect(Redirect.Observe, 6))).toMatchObject({ what: Redirect.Observe, gameId: 6, host: 'node-b.example', port: 7777 });
  });
});

// ---- the session over fake doors ----------------------------------------------------

class FakeSocket {
  static all: FakeSocket[] = [];
  static readonly OPEN = 1;
  readyState = 0;
  binaryType = '';
  sent: Array<{ type: number; payload: Uint8Array }> = [];
  closed = false;
  onopen: (() => void) | null = null;
  onclose: ((e: { code: number; reason: string }) => void) | null = null;
  onmessage: ((e: { data: ArrayBuffer }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(frame: Uint8Array): void {
    const f = decodeFrame(frame)!;
    this.sent.push({ type: f.type, payload: f.payload });
  }
  close(): void {
    this.closed = true;
  }
  // The node's side.
  accept(): void {
    this.readyState = 1;
    this.onopen?.();
  }
  refuse(): void {
    this.onclose?.({ code: 1006, reason: '' });
  }
  deliver(type: number, payload: Uint8Array): void {
    const f = encodeFrame(type, payload, 1)!;
    this.onmessage?.({ data: f.buffer.slice(f.byteOffset, f.byteOffset + f.byteLength) as ArrayBuffer });
  }
  types(): number[] {
    return this.sent.map((m) => m.type);
  }
  last(type: number): Uint8Array | undefined {
    return [...this.sent].reverse().find((m) => m.type === type)?.payload;
  }
}

function welcome(id: number): Uint8Array {
  return encode('EXT_WELCOME_T', { type: Msg.Welcome, version: 1, features: EXT_SPOKEN, playerId: id, token: new Uint8Array(16).fill(7) });
}

// A session connected as alice to node A's door, welcomed with the cluster's extensions.
function onNodeA(): { session: Session; a: FakeSocket; notes: () => string } {
  const session = new Session(() => {});
  session.connect('ws://node-a.example:8080/ws', 'alice');
  const a = FakeSocket.all.at(-1)!;
  a.accept();
  a.deliver(Msg.Welcome, welcome(1));
  const notes = () => [...session.lobbyChat, ...session.tableChat].map((l) => l.text).join('\n');
  return { session, a, notes };
}

describe('the session on a cluster', () => {
  beforeEach(() => {
    FakeSocket.all = [];
    vi.stubGlobal('WebSocket', FakeSocket);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('speaks the cluster extension', () => {
    const { a } = onNodeA();
    expect((decode('EXT_HELLO_T', a.last(Msg.ExtHello)!)!.features as number) & Ext.Cluster).toBe(Ext.Cluster);
  });

  it.each<[string, number, number, number]>([
    ['join', Redirect.Join, 5, Msg.Join],
    ['observe', Redirect.Observe, 6, Msg.Observe],
    ['lobby', Redirect.Lobby, 0, Msg.Lobby],
  ])('follows a %s redirect to the node\'s door with the ticket', (_, what, gameId, repeated) => {
    const { session, a, notes } = onNodeA();
    if (what === Redirect.Join) session.join(gameId);
    if (what === Redirect.Observe) session.observe(gameId);
    a.deliver(Msg.Redirect, redirect(what, gameId));
    const b = FakeSocket.all.at(-1)!;
    expect(b.url).toBe('ws://node-b.example:8080/ws');
    b.accept();
    expect(b.types()).toEqual([Msg.Hello, Msg.ExtHello, Msg.Ticket]);
    expect(decode('EVENT_NAME_T', b.sent[0].payload)!.name).toBe('alice');
    expect([...(decode('EXT_TICKET_T', b.sent[2].payload)!.ticket as Uint8Array)]).toEqual(new Array(32).fill(0x42));
    a.deliver(Msg.Updated, encode('EVENT_GAME_UPDATED_T', { type: Msg.Updated, gameId: 9 }));  // held, then dropped
    b.deliver(Msg.Welcome, welcome(9));
    b.sent = [];
    b.deliver(Msg.TicketReply, encode('EXT_TICKET_RSP_T', { type: Msg.TicketReply, status: Ticket.Ok, gameId, what }));
    expect(a.closed).toBe(true);
    expect(b.types()).toContain(repeated);
    expect(session.playerId).toBe(9);
    expect(notes()).toContain('moved to node-b.example');
  });

  it.each<[string, (b: FakeSocket) => void, string]>([
    ['a refused ticket', (b) => {
      b.accept();
      b.deliver(Msg.TicketReply, encode('EXT_TICKET_RSP_T', { type: Msg.TicketReply, status: Ticket.Unknown, gameId: 5, what: 1 }));
    }, 'unknown'],
    ['a door that is not there', (b) => b.refuse(), 'could not move'],
  ])('stays on its node after %s', (_, node, says) => {
    const { session, a, notes } = onNodeA();
    session.join(5);
    a.deliver(Msg.Redirect, redirect(Redirect.Join, 5));
    const b = FakeSocket.all.at(-1)!;
    node(b);
    expect(b.closed || b.readyState === 0).toBe(true);
    expect(a.closed).toBe(false);
    expect(notes()).toContain(says);
    expect(session.playerId).toBe(1);
    a.sent = [];
    session.observe(3);
    expect(a.types()).toEqual([Msg.Observe]);
  });

  it('ignores a redirect whose host text is not printable', () => {
    const { a, notes } = onNodeA();
    a.deliver(Msg.Redirect, redirect(Redirect.Join, 5, 'b\x1b[2J'));
    expect(FakeSocket.all.length).toBe(1);
    expect(notes()).toContain('not printable ASCII');
  });

  it('stops following redirects in a loop until the player asks again', () => {
    const { session, a, notes } = onNodeA();
    session.join(5);
    let at = a;
    for (let hop = 0; hop < MAX_REDIRECTS_IN_ROW; hop++) {
      at.deliver(Msg.Redirect, redirect(Redirect.Join, 5));
      at = FakeSocket.all.at(-1)!;
      at.accept();
      at.deliver(Msg.TicketReply, encode('EXT_TICKET_RSP_T', { type: Msg.TicketReply, status: Ticket.Ok, gameId: 5, what: 1 }));
    }
    const sockets = FakeSocket.all.length;
    at.deliver(Msg.Redirect, redirect(Redirect.Join, 5));
    expect(FakeSocket.all.length).toBe(sockets);
    expect(notes()).toContain('times in a row');
    session.join(5);
    at.deliver(Msg.Redirect, redirect(Redirect.Join, 5));
    expect(FakeSocket.all.length).toBe(sockets + 1);
  });

  it('reconnects through the doors after a break in a game: the lost one first, then the others', () => {
    vi.useFakeTimers();
    const kept = new Map<string, string>();
    vi.stubGlobal('sessionStorage', {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
      removeItem: (k: string) => void kept.delete(k),
    });
    try {
      const session = new Session(() => {});
      session.moreDoors = ['node-c.example:8080'];
      session.connect('ws://node-a.example:8080/ws', 'alice');
      const a = FakeSocket.all.at(-1)!;
      a.accept();
      a.deliver(Msg.Welcome, welcome(1));
      a.deliver(Msg.Start, encode('EVENT_START_GAME_T', { type: Msg.Start, playerId: 1, ownerId: 2, gameId: 2, side: 1, size: 9 }));
      expect(session.stage).toBe('playing');
      a.refuse();  // node A is gone
      vi.advanceTimersByTime(600);
      const again = FakeSocket.all.at(-1)!;
      expect(again.url).toBe('ws://node-a.example:8080/ws');
      again.refuse();
      vi.advanceTimersByTime(1100);
      const c = FakeSocket.all.at(-1)!;
      expect(c.url).toBe('ws://node-c.example:8080/ws');
      c.accept();
      expect(c.types()[0]).toBe(Msg.Reclaim);
      // No node has the table yet: asked again a second later.
      c.deliver(Msg.Refused, encode('EXT_REFUSED_T', { type: Msg.Refused, request: Msg.Reclaim, gameId: 0, reason: 41 }));
      c.sent = [];
      vi.advanceTimersByTime(1000);
      expect(c.types()).toEqual([Msg.Reclaim]);
      // Node C sends it on to node B, which takes the seat.
      c.deliver(Msg.Redirect, redirect(Redirect.Reclaim, 2));
      const b = FakeSocket.all.at(-1)!;
      expect(b.url).toBe('ws://node-b.example:8080/ws');
      b.accept();
      expect(b.types()).toEqual([Msg.Reclaim]);
      expect([...(decode('EXT_RECLAIM_T', b.sent[0].payload)!.token as Uint8Array)]).toEqual(new Array(16).fill(7));
      b.deliver(Msg.Welcome, welcome(1));
      expect(c.closed).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
