// The codec against what the C++ encoders write (web/test/fixtures, written by
// tests/web/web_fixtures.cpp): every record read field by field and written back byte
// for byte, frames built and read, and the variable records.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { handicapPoints } from '../src/handicap';
import { decodeFrame, encodeFrame } from '../src/protocol/frame';
import {
  LAYOUTS, decode, decodeChat, decodeLobbyHandicaps, decodeFetched, decodeHistory, decodeLobby, decodeSnapshot, decodeWho, encode,
  encodePassword, encodeSay, rankText,
  type Kind, type Layout, type Rec, type RecordName, type Value,
} from '../src/protocol/records';

interface FrameFixture {
  type: number;
  sequence: number;
  sender: string;
  payload: string;
  frame: string;
}

const fixtures = JSON.parse(readFileSync(new URL('./fixtures/protocol.json', import.meta.url), 'utf8'));

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
function bytes(h: string): Uint8Array {
  return Uint8Array.from(h.match(/../g) ?? [], (b) => parseInt(b, 16));
}

// Field values in wire order, as the C++ dump writes them (signed fields as unsigned).
function flatten(layout: Layout, rec: Rec): (number | string)[] {
  const out: (number | string)[] = [];
  for (const [field, kind] of layout) {
    const v: Value = rec[field];
    const k: Kind = kind;
    if (k === 'i32') out.push((v as number) >>> 0);
    else if (k === 'u32' || k === 'u8' || k === 'name') out.push(v as number | string);
    else if ('bytes' in k) out.push(hex(v as Uint8Array));
    else if ('words' in k) out.push(...(v as number[]));
    else out.push(...flatten(k, v as Rec));
  }
  return out;
}

describe('fixed records', () => {
  it('covers every record the library writes', () => {
    const names = new Set(fixtures.records.map((r: { name: string }) => r.name));
    expect([...names].sort()).toEqual(Object.keys(LAYOUTS).sort());
  });
  it.each<[string, number]>(fixtures.records.map((r: { name: string }, i: number) => [r.name, i]))('%s (#%i)', (_, i) => {
    const f = fixtures.records[i];
    const name = f.name as RecordName;
    const rec = decode(name, bytes(f.payload));
    expect(rec).not.toBeNull();
    expect(flatten(LAYOUTS[name], rec!)).toEqual(f.values);
    expect(hex(encode(name, rec!))).toBe(f.payload);
  });
  it('drops a payload shorter than its record', () => {
    expect(decode('EVENT_MOVE_CHESS_T', new Uint8Array(27))).toBeNull();
  });
});

describe('frames', () => {
  it.each<[number, FrameFixture]>(fixtures.frames.map((f: FrameFixture) => [f.payload.length / 2, f]))('payload of %i bytes', (_, frame) => {
    const built = encodeFrame(frame.type, bytes(frame.payload), frame.sequence, frame.sender);
    expect(hex(built!)).toBe(frame.frame);
    const read = decodeFrame(bytes(frame.frame));
    expect(read?.type).toBe(frame.type);
    expect(hex(read!.payload)).toBe(frame.payload);
  });
  it('refuses to send a payload with a terminator on a chunk boundary, as the library does', () => {
    expect(encodeFrame(11, bytes(fixtures.refused[0]))).toBeNull();
  });
  it('refuses malformed frames', () => {
    const good = bytes(fixtures.frames[3].frame);
    expect(decodeFrame(good.subarray(0, good.length - 56))).toBeNull();  // no terminator
    expect(decodeFrame(good.subarray(0, 100))).toBeNull();  // not whole chunks
    const huge = good.slice();
    new DataView(huge.buffer).setUint32(28, 2 << 20, true);
    expect(decodeFrame(huge)).toBeNull();  // beyond the payload limit
  });
});

describe('variable records', () => {
  it('reads a snapshot', () => {
    const snap = decodeSnapshot(bytes(fixtures.snapshot.payload))!;
    const s = snap.fields;
    expect(s).toMatchObject({ gameId: 7, size: 5, status: 6, sideToMove: 1, koX: 2, koY: 3, komi: -35 });
    expect(s.blackName).toBe('alice');
    expect(s.whiteName).toBe('bob é');
    expect((s.clock as Rec).blackMainMs).toBe(599000);
    expect(Array.from(snap.board).filter((c) => c !== 0)).toEqual([2, 1, 2]);
    expect(snap.moves).toEqual([
      { side: 2, x: 0, y: 0, pass: false }, { side: 1, x: 1, y: 1, pass: false },
      { side: 2, x: 4, y: 4, pass: false }, { side: 1, x: 0, y: 0, pass: true },
    ]);
    expect(decodeSnapshot(bytes(fixtures.snapshot.payload).subarray(1))).toBeNull();
  });
  it('reads a lobby reply', () => {
    const l = decodeLobby(bytes(fixtures.lobby.payload))!;
    expect(l.total).toBe(9);
    expect(l.entries.map((e) => [e.gameId, e.size, e.komi, e.blackName, e.whiteName, e.observers])).toEqual([
      [2, 19, 75, 'alice', 'bob', 0], [5, 9, -5, '囲碁', '', 3],
    ]);
  });
  it('writes a chat line and reads a relayed one', () => {
    expect(hex(encodeSay(0, 'hello, 世界')!)).toBe(fixtures.say.payload);
    expect(encodeSay(0, '')).toBeNull();
    expect(encodeSay(0, 'x'.repeat(257))).toBeNull();
    expect(decodeChat(bytes(fixtures.chat.payload))).toEqual({ gameId: 3, fromId: 9, fromName: 'carol', text: 'good game' });
  });
  it('reads history and a fetched game', () => {
    const h = decodeHistory(bytes(fixtures.history.payload))!;
    expect(h.more).toBe(true);
    expect(h.entries[0]).toMatchObject({ archiveId: 12, winner: 2, margin: -25, blackName: 'dave', whiteName: 'gina' });
    expect(decodeFetched(bytes(fixtures.fetched.payload))).toEqual({ archiveId: 12, found: true, sgf: '(;FF[4]SZ[9];B[ee])' });
  });
  it('writes a login and reads who is online', () => {
    expect(hex(encodePassword(140, 7, 'correct horse')!)).toBe(fixtures.login.payload);
    expect(encodePassword(140, 7, 'x'.repeat(257))).toBeNull();
    const w = decodeWho(bytes(fixtures.who.payload))!;
    expect(w.total).toBe(5);
    expect(w.entries.map((e) => [e.playerId, e.flags, e.rating, e.name, rankText(e.rank as Uint8Array)])).toEqual([
      [3, 3, 21150, 'alice', '1d'], [9, 0, 0, 'guest 囲', ''],
    ]);
  });
  it('reads the lobby handicaps and places the stones where the server does', () => {
    expect([...decodeLobbyHandicaps(bytes(fixtures.lobbyHandicaps.payload))!]).toEqual([[2, 4], [7, 9]]);
    const server = new Map<string, string[]>();
    const list: number[] = fixtures.handicapPoints;
    for (let i = 0; i < list.length; i += 4) {
      const key = `${list[i]}/${list[i + 1]}`;
      server.set(key, [...(server.get(key) ?? []), `${list[i + 2]},${list[i + 3]}`]);
    }
    for (const [key, points] of server) {
      const [size, stones] = key.split('/').map(Number);
      expect(handicapPoints(size, stones).map(([x, y]) => `${x},${y}`)).toEqual(points);
    }
    expect(handicapPoints(9, 1)).toEqual([]);
    expect(handicapPoints(11, 4)).toEqual([]);
  });
});
