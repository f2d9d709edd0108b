// The records of the game protocol and their little-endian wire form. Each fixed record
// is a list of fields in wire order; one codec walks the list both ways. The variable
// records (snapshot, lobby reply, chat, history, fetched game) have codecs of their own.

export const NAME_BYTES = 128;
export const BITMAP_WORDS = 24;
export const TOKEN_BYTES = 16;
export const RANK_BYTES = 8;
export const MAX_PASSWORD_BYTES = 256;
export const TICKET_BYTES = 32;
export const NODE_HOST_BYTES = 64;

export type Kind = 'u32' | 'i32' | 'u8' | 'name' | { bytes: number } | { words: number } | Layout;
export type Layout = ReadonlyArray<readonly [string, Kind]>;
export type Value = number | string | Uint8Array | number[] | Rec;
export interface Rec {
  [field: string]: Value;
}

const bitmap = { words: BITMAP_WORDS } as const;

const GAME_STATE: Layout = [['gameId', 'u32'], ['blackId', 'u32'], ['whiteId', 'u32'], ['reserved', 'u32'], ['status', 'u32']];
const PLAYER_STATE: Layout = [['playerId', 'u32'], ['name', 'name'], ['counter', { words: 3 }], ['reserved', 'u32']];
const CLOCK: Layout = [
  ['mainTimeS', 'u32'], ['periodS', 'u32'], ['periods', 'u32'],
  ['blackMainMs', 'u32'], ['blackPeriodMs', 'u32'], ['blackPeriods', 'u32'],
  ['whiteMainMs', 'u32'], ['whitePeriodMs', 'u32'], ['whitePeriods', 'u32'],
];

/** Every fixed-size record, by the name the C++ headers give it. */
export const LAYOUTS = {
  GO_INSTANCE_STATE_T: GAME_STATE,
  GO_PLAYER_STATE_T: PLAYER_STATE,
  EVENT_MOVE_CHESS_T: [['type', 'u32'], ['side', 'u32'], ['x', 'u32'], ['y', 'u32'], ['notRead16', 'u32'], ['gameId', 'u32'], ['notRead24', 'u32']],
  EVENT_PLAYER_PASS_T: [['notRead0', 'u32'], ['notRead4', 'u32'], ['side', 'u32'], ['gameId', 'u32']],
  EVENT_REQ_DIANMU_T: [['notRead0', 'u32'], ['gameId', 'u32'], ['notRead8', 'u32']],
  EVENT_EXIT_GAME_T: [['notRead0', 'u32'], ['gameId', 'u32'], ['notRead8', 'u32']],
  EVENT_JOIN_GAME_RSP_T: [
    ['notRead0', 'u32'], ['joinerSide', 'u32'], ['ownerSide', 'u32'], ['userData', { bytes: 256 }],
    ['gameId', 'u32'], ['notRead272', 'u32'], ['joinerId', 'u32'], ['ownerId', 'u32'], ['answer', 'u8'], ['pad', { bytes: 3 }],
  ],
  EVENT_NAME_T: [['type', 'u32'], ['name', 'name']],
  EVENT_INFO_GAME_T: [['type', 'u32'], ['gameId', 'u32']],
  EVENT_INFO_GAME_RSP_T: [
    ['type', 'u32'], ['gameId', 'u32'], ['notFound', 'u8'], ['pad', { bytes: 3 }],
    ['game', GAME_STATE], ['black', PLAYER_STATE], ['white', PLAYER_STATE],
  ],
  EVENT_CREATE_GAME_T: [['type', 'u32'], ['size', 'u32'], ['side', 'u32'], ['name', 'name']],
  EVENT_CREATE_GAME_RSP_T: [['type', 'u32'], ['size', 'u32'], ['side', 'u32'], ['playerId', 'u32'], ['gameId', 'u32'], ['zero', 'u32']],
  EVENT_JOIN_GAME_T: [
    ['type', 'u32'], ['joinerSide', 'u32'], ['ownerSide', 'u32'], ['name', 'name'],
    ['gameId', 'u32'], ['joinerId', 'u32'], ['ownerId', 'u32'],
  ],
  EVENT_START_GAME_T: [['type', 'u32'], ['playerId', 'u32'], ['ownerId', 'u32'], ['gameId', 'u32'], ['side', 'u32'], ['size', 'u32']],
  EVENT_NEXT_TURN_T: [['zero', 'u32'], ['side', 'u32']],
  EVENT_DRAGON_DEAD_T: [['zero', 'u32'], ['side', 'u32'], ['bitmap', bitmap]],
  EVENT_DIANMU_RESULT_T: [['zero', 'u32'], ['gameId', 'u32'], ['black', bitmap], ['white', bitmap]],
  EVENT_GAME_NOTICE_T: [['type', 'u32'], ['gameId', 'u32'], ['playerId', 'u32']],
  EVENT_GAME_UPDATED_T: [['type', 'u32'], ['gameId', 'u32']],
  EXT_HELLO_T: [['type', 'u32'], ['version', 'u32'], ['features', 'u32']],
  EXT_WELCOME_T: [['type', 'u32'], ['version', 'u32'], ['features', 'u32'], ['playerId', 'u32'], ['token', { bytes: TOKEN_BYTES }]],
  EXT_GAME_REQ_T: [['type', 'u32'], ['gameId', 'u32']],
  EXT_CREATE_GAME_T: [
    ['type', 'u32'], ['size', 'u32'], ['side', 'u32'], ['komi', 'i32'],
    ['mainTimeS', 'u32'], ['periodS', 'u32'], ['periods', 'u32'],
  ],
  EXT_RESULT_T: [
    ['type', 'u32'], ['gameId', 'u32'], ['winner', 'u32'], ['reason', 'u32'], ['margin', 'i32'],
    ['blackArea', 'u32'], ['whiteArea', 'u32'], ['komi', 'i32'],
  ],
  EXT_JOIN_PENDING_T: [
    ['type', 'u32'], ['gameId', 'u32'], ['ownerId', 'u32'], ['size', 'u32'], ['joinerSide', 'u32'],
    ['komi', 'i32'], ['mainTimeS', 'u32'], ['periodS', 'u32'], ['periods', 'u32'],
  ],
  EXT_JOIN_NOTICE_T: [['type', 'u32'], ['gameId', 'u32'], ['playerId', 'u32']],
  EXT_MARK_T: [['type', 'u32'], ['gameId', 'u32'], ['x', 'u32'], ['y', 'u32'], ['dead', 'u32']],
  EXT_ACCEPT_T: [['type', 'u32'], ['gameId', 'u32'], ['serial', 'u32']],
  EXT_SCORING_T: [
    ['type', 'u32'], ['gameId', 'u32'], ['phase', 'u32'], ['serial', 'u32'], ['acceptedBlack', 'u32'],
    ['acceptedWhite', 'u32'], ['blackArea', 'u32'], ['whiteArea', 'u32'], ['komi', 'i32'], ['dead', bitmap],
  ],
  EXT_MOVE_NOTICE_T: [
    ['type', 'u32'], ['gameId', 'u32'], ['moveNumber', 'u32'], ['side', 'u32'], ['x', 'u32'], ['y', 'u32'],
    ['pass', 'u32'], ['sideToMove', 'u32'], ['prisonersBlack', 'u32'], ['prisonersWhite', 'u32'],
    ['captured', bitmap], ['clock', CLOCK],
  ],
  EXT_CLOCK_T: [['type', 'u32'], ['gameId', 'u32'], ['sideToMove', 'u32'], ['clock', CLOCK]],
  EXT_AWAY_T: [['type', 'u32'], ['gameId', 'u32'], ['playerId', 'u32'], ['secondsLeft', 'u32']],
  EXT_RECLAIM_T: [['type', 'u32'], ['token', { bytes: TOKEN_BYTES }]],
  EXT_REFUSED_T: [['type', 'u32'], ['request', 'u32'], ['gameId', 'u32'], ['reason', 'u32']],
  EXT_HISTORY_REQ_T: [['type', 'u32'], ['beforeId', 'u32'], ['count', 'u32'], ['player', 'name']],
  EXT_FETCH_REQ_T: [['type', 'u32'], ['archiveId', 'u32']],
  EXT_ACCOUNT_RSP_T: [
    ['type', 'u32'], ['request', 'u32'], ['playerId', 'u32'], ['status', 'u32'], ['waitS', 'u32'],
    ['rating', 'i32'], ['deviation', 'u32'], ['rank', { bytes: RANK_BYTES }],
  ],
  EXT_RANK_REQ_T: [['type', 'u32'], ['name', 'name']],
  EXT_RANK_RSP_T: [
    ['type', 'u32'], ['found', 'u32'], ['games', 'u32'], ['rating', 'i32'], ['deviation', 'u32'],
    ['volatility', 'u32'], ['rank', { bytes: RANK_BYTES }], ['name', 'name'],
  ],
  EXT_TOP_REQ_T: [['type', 'u32'], ['count', 'u32']],
  EXT_SERVER_NOTICE_T: [['type', 'u32'], ['what', 'u32'], ['gameId', 'u32'], ['seconds', 'u32']],
  EXT_CREATE_HANDICAP_T: [
    ['type', 'u32'], ['size', 'u32'], ['side', 'u32'], ['komi', 'i32'],
    ['mainTimeS', 'u32'], ['periodS', 'u32'], ['periods', 'u32'], ['handicap', 'u32'],
  ],
  EXT_HANDICAP_T: [['type', 'u32'], ['gameId', 'u32'], ['stones', 'u32']],
  EXT_UNDO_T: [['type', 'u32'], ['gameId', 'u32'], ['moveNumber', 'u32'], ['answer', 'u32']],
  EXT_REDIRECT_T: [
    ['type', 'u32'], ['what', 'u32'], ['gameId', 'u32'], ['port', 'u32'], ['tlsPort', 'u32'], ['side', 'u32'],
    ['ticket', { bytes: TICKET_BYTES }], ['host', { bytes: NODE_HOST_BYTES }],
  ],
  EXT_TICKET_T: [['type', 'u32'], ['reserved', 'u32'], ['ticket', { bytes: TICKET_BYTES }]],
  EXT_TICKET_RSP_T: [['type', 'u32'], ['status', 'u32'], ['gameId', 'u32'], ['what', 'u32']],
} as const satisfies Record<string, Layout>;

export type RecordName = keyof typeof LAYOUTS;

function kindSize(kind: Kind): number {
  if (kind === 'u32' || kind === 'i32') return 4;
  if (kind === 'u8') return 1;
  if (kind === 'name') return NAME_BYTES;
  if ('bytes' in kind) return kind.bytes;
  if ('words' in kind) return 4 * kind.words;
  return layoutSize(kind);
}

/** Wire bytes of a layout. */
export function layoutSize(layout: Layout): number {
  return layout.reduce((n, [, kind]) => n + kindSize(kind), 0);
}

/** A name field's text: the bytes up to its terminator (at most 127), as UTF-8. */
export function readName(bytes: Uint8Array, at: number): string {
  let end = at;
  while (end < at + NAME_BYTES - 1 && bytes[end] !== 0) end++;
  return new TextDecoder().decode(bytes.subarray(at, end));
}

/** Writes a name cut to 127 bytes on a character boundary, zero-filled. */
export function writeName(bytes: Uint8Array, at: number, text: string): void {
  let encoded = new TextEncoder().encode(text);
  if (encoded.length > NAME_BYTES - 1) {
    let cut = NAME_BYTES - 1;
    while (cut > 0 && (encoded[cut] & 0xc0) === 0x80) cut--;
    encoded = encoded.subarray(0, cut);
  }
  bytes.fill(0, at, at + NAME_BYTES);
  bytes.set(encoded, at);
}

function decodeAt(layout: Layout, bytes: Uint8Array, view: DataView, start: number): [Rec, number] {
  const out: Rec = {};
  let at = start;
  for (const [field, kind] of layout) {
    if (kind === 'u32') out[field] = view.getUint32(at, true);
    else if (kind === 'i32') out[field] = view.getInt32(at, true);
    else if (kind === 'u8') out[field] = bytes[at];
    else if (kind === 'name') out[field] = readName(bytes, at);
    else if ('bytes' in kind) out[field] = bytes.slice(at, at + kind.bytes);
    else if ('words' in kind) out[field] = Array.from({ length: kind.words }, (_, i) => view.getUint32(at + 4 * i, true));
    else out[field] = decodeAt(kind, bytes, view, at)[0];
    at += kindSize(kind);
  }
  return [out, at];
}

function encodeAt(layout: Layout, rec: Rec, bytes: Uint8Array, view: DataView, start: number): number {
  let at = start;
  for (const [field, kind] of layout) {
    const v = rec[field];
    if (kind === 'u32') view.setUint32(at, Number(v ?? 0) >>> 0, true);
    else if (kind === 'i32') view.setInt32(at, Number(v ?? 0) | 0, true);
    else if (kind === 'u8') bytes[at] = Number(v ?? 0) & 0xff;
    else if (kind === 'name') writeName(bytes, at, String(v ?? ''));
    else if ('bytes' in kind) bytes.set(((v as Uint8Array) ?? new Uint8Array()).subarray(0, kind.bytes), at);
    else if ('words' in kind) ((v as number[]) ?? []).slice(0, kind.words).forEach((w, i) => view.setUint32(at + 4 * i, w >>> 0, true));
    else encodeAt(kind, (v as Rec) ?? {}, bytes, view, at);
    at += kindSize(kind);
  }
  return at;
}

/** The record's wire bytes; missing fields are zero. */
export function encode(name: RecordName, rec: Rec): Uint8Array {
  const layout = LAYOUTS[name];
  const bytes = new Uint8Array(layoutSize(layout));
  encodeAt(layout, rec, bytes, new DataView(bytes.buffer), 0);
  return bytes;
}

/** The record read from a payload, or null when the payload is shorter than the record. */
export function decode(name: RecordName, payload: Uint8Array): Rec | null {
  const layout = LAYOUTS[name];
  if (payload.length < layoutSize(layout)) return null;
  return decodeAt(layout, payload, new DataView(payload.buffer, payload.byteOffset, payload.byteLength), 0)[0];
}

// ---- variable-sized records ----------------------------------------------------------

export const MAX_SNAPSHOT_MOVES = 65536;
export const MAX_LISTED_TABLES = 2000;
export const MAX_CHAT_BYTES = 256;
export const MAX_HISTORY_ENTRIES = 50;
export const MAX_FETCHED_SGF = 1000000;

const SNAPSHOT_FIXED: Layout = [
  ['type', 'u32'], ['gameId', 'u32'], ['size', 'u32'], ['status', 'u32'], ['phase', 'u32'], ['sideToMove', 'u32'],
  ['koX', 'u32'], ['koY', 'u32'], ['prisonersBlack', 'u32'], ['prisonersWhite', 'u32'], ['komi', 'i32'],
  ['blackId', 'u32'], ['whiteId', 'u32'], ['blackName', 'name'], ['whiteName', 'name'], ['observers', 'u32'],
  ['clock', CLOCK], ['winner', 'u32'], ['reason', 'u32'], ['margin', 'i32'], ['moveCount', 'u32'],
];
export const LOBBY_ENTRY: Layout = [
  ['gameId', 'u32'], ['size', 'u32'], ['status', 'u32'], ['phase', 'u32'], ['komi', 'i32'], ['observers', 'u32'],
  ['blackId', 'u32'], ['whiteId', 'u32'], ['mainTimeS', 'u32'], ['periodS', 'u32'], ['periods', 'u32'],
  ['blackName', 'name'], ['whiteName', 'name'],
];
export const HISTORY_ENTRY: Layout = [
  ['archiveId', 'u32'], ['size', 'u32'], ['komi', 'i32'], ['winner', 'u32'], ['reason', 'u32'], ['margin', 'i32'],
  ['moves', 'u32'], ['startS', 'u32'], ['endS', 'u32'], ['blackName', 'name'], ['whiteName', 'name'],
];

export interface Move {
  side: number;
  x: number;
  y: number;
  pass: boolean;
}
/** A snapshot (102): its fixed fields, the position (point x + y·n) and the moves. */
export interface Snapshot {
  fields: Rec;
  board: Uint8Array;
  moves: Move[];
}

function viewOf(p: Uint8Array): DataView {
  return new DataView(p.buffer, p.byteOffset, p.byteLength);
}

/** A snapshot (102), or null when it is not well formed (sizes, ranges, lengths). */
export function decodeSnapshot(p: Uint8Array): Snapshot | null {
  const fixed = layoutSize(SNAPSHOT_FIXED);
  if (p.length < fixed) return null;
  const [head] = decodeAt(SNAPSHOT_FIXED, p, viewOf(p), 0);
  const n = head.size as number;
  const m = head.moveCount as number;
  if (n < 1 || n > 27 || m > MAX_SNAPSHOT_MOVES || p.length !== fixed + n * n + 4 * m) return null;
  const board = p.slice(fixed, fixed + n * n);
  if (board.some((c) => c > 2)) return null;
  const moves: Move[] = [];
  for (let i = 0, at = fixed + n * n; i < m; i++, at += 4) {
    moves.push({ side: p[at], x: p[at + 1], y: p[at + 2], pass: p[at + 3] === 1 });
  }
  return { fields: head, board, moves };
}

/** A lobby reply (124): the number of tables in all and the entries listed. */
export function decodeLobby(p: Uint8Array): { total: number; entries: Rec[] } | null {
  if (p.length < 12) return null;
  const v = viewOf(p);
  const total = v.getUint32(4, true);
  const n = v.getUint32(8, true);
  const size = layoutSize(LOBBY_ENTRY);
  if (n > MAX_LISTED_TABLES || p.length < 12 + n * size) return null;
  const entries: Rec[] = [];
  for (let i = 0; i < n; i++) entries.push(decodeAt(LOBBY_ENTRY, p, v, 12 + i * size)[0]);
  return { total, entries };
}

/** A chat line to send (120): game 0 is the lobby. Null for text the server refuses. */
export function encodeSay(gameId: number, text: string): Uint8Array | null {
  const t = new TextEncoder().encode(text);
  if (t.length < 1 || t.length > MAX_CHAT_BYTES) return null;
  const out = new Uint8Array(12 + t.length);
  const v = viewOf(out);
  v.setUint32(0, 120, true);
  v.setUint32(4, gameId, true);
  v.setUint32(8, t.length, true);
  out.set(t, 12);
  return out;
}

export interface Chat {
  gameId: number;
  fromId: number;
  fromName: string;
  text: string;
}

/** A relayed chat line (121), or null when its length does not match. */
export function decodeChat(p: Uint8Array): Chat | null {
  const fixed = 16 + NAME_BYTES;
  if (p.length < fixed) return null;
  const v = viewOf(p);
  const length = v.getUint32(12, true);
  if (length > MAX_CHAT_BYTES || p.length !== fixed + length) return null;
  return {
    gameId: v.getUint32(4, true),
    fromId: v.getUint32(8, true),
    fromName: readName(p, 16),
    text: new TextDecoder().decode(p.subarray(fixed)),
  };
}

/** A history reply (129): entries newest first, and whether older ones follow. */
export function decodeHistory(p: Uint8Array): { entries: Rec[]; more: boolean } | null {
  if (p.length < 12) return null;
  const v = viewOf(p);
  const n = v.getUint32(4, true);
  const size = layoutSize(HISTORY_ENTRY);
  if (n > MAX_HISTORY_ENTRIES || p.length !== 12 + n * size) return null;
  const entries: Rec[] = [];
  for (let i = 0; i < n; i++) entries.push(decodeAt(HISTORY_ENTRY, p, v, 12 + i * size)[0]);
  return { entries, more: v.getUint32(8, true) === 1 };
}

/** A fetched game (131): its SGF when found. */
export function decodeFetched(p: Uint8Array): { archiveId: number; found: boolean; sgf: string } | null {
  if (p.length < 16) return null;
  const v = viewOf(p);
  const length = v.getUint32(12, true);
  if (length > MAX_FETCHED_SGF || p.length !== 16 + length) return null;
  const found = v.getUint32(8, true) === 1;
  return { archiveId: v.getUint32(4, true), found, sgf: new TextDecoder().decode(p.subarray(16)) };
}

/** A rank field's text ("3k", "1d?"), up to its first zero. */
export function rankText(bytes: Uint8Array): string {
  const end = bytes.indexOf(0);
  return new TextDecoder().decode(end < 0 ? bytes : bytes.subarray(0, end));
}

/** Login (140) or register (141): {type, player id, L, L bytes of password}; null when too long. */
export function encodePassword(type: number, playerId: number, password: string): Uint8Array | null {
  const p = new TextEncoder().encode(password);
  if (p.length > MAX_PASSWORD_BYTES) return null;
  const out = new Uint8Array(12 + p.length);
  const v = viewOf(out);
  v.setUint32(0, type, true);
  v.setUint32(4, playerId, true);
  v.setUint32(8, p.length, true);
  out.set(p, 12);
  p.fill(0);
  return out;
}

export const WHO_ENTRY: Layout = [
  ['playerId', 'u32'], ['flags', 'u32'], ['rating', 'i32'], ['name', 'name'], ['rank', { bytes: RANK_BYTES }],
];

/** A who answer (149): the players online in all and the entries listed. */
export function decodeWho(p: Uint8Array): { total: number; entries: Rec[] } | null {
  if (p.length < 12) return null;
  const v = viewOf(p);
  const n = v.getUint32(8, true);
  const size = layoutSize(WHO_ENTRY);
  if (n > MAX_LISTED_TABLES || p.length < 12 + n * size) return null;
  const entries: Rec[] = [];
  for (let i = 0; i < n; i++) entries.push(decodeAt(WHO_ENTRY, p, v, 12 + i * size)[0]);
  return { total: v.getUint32(4, true), entries };
}

/** The lobby's handicap list (152): game id to stones. */
export function decodeLobbyHandicaps(p: Uint8Array): Map<number, number> | null {
  if (p.length < 8) return null;
  const v = viewOf(p);
  const n = v.getUint32(4, true);
  if (n > MAX_LISTED_TABLES || p.length !== 8 + 8 * n) return null;
  const out = new Map<number, number>();
  for (let i = 0; i < n; i++) out.set(v.getUint32(8 + 8 * i, true), v.getUint32(12 + 8 * i, true));
  return out;
}
