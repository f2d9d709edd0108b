// What the player sees of the server, kept from its messages: the lobby, the table the
// player sits at or watches, the position and clocks, scoring, chat and notices. The
// view reads it and calls the request methods; it never writes the state itself.

import {
  doorList, nodeDoor, readRedirect, reconnectOrder, Redirect, RedirectGuard, Ticket, type NodeRedirect,
} from './cluster';
import { Connection } from './connection';
import {
  decode, decodeChat, decodeLobby, decodeLobbyHandicaps, decodeSnapshot, decodeWho, encode, encodePassword, encodeSay, rankText,
  type Rec,
} from './protocol/records';
import { ACCOUNT_ANSWERS, DEFAULT_KOMI_TENTHS, EXT_SPOKEN, EXT_VERSION, Ext, Msg, Phase, REFUSALS } from './protocol/types';
import { handicapPoints } from './handicap';
import { BLACK, GoBoard, WHITE, type Refusal } from './rules';

export type Stage = 'offline' | 'connecting' | 'lobby' | 'waiting' | 'playing' | 'scoring' | 'over' | 'watching';

export interface ClockState {
  mainTimeS: number;
  periodS: number;
  periods: number;
  /** Per side [unused, white, black]: main time left, current period left (ms), periods left. */
  mainMs: number[];
  periodMs: number[];
  periodsLeft: number[];
  /** performance.now() when the record arrived; the side to move's time runs from then. */
  at: number;
}

export interface Table {
  gameId: number;
  size: number;
  status: number;
  phase: number;
  komi: number;
  observers: number;
  blackId: number;
  whiteId: number;
  blackName: string;
  whiteName: string;
  mainTimeS: number;
  periodS: number;
  periods: number;
  handicap: number;
}

export interface PlayedMove {
  side: number;
  x: number;
  y: number;
  pass: boolean;
}

export interface Game {
  gameId: number;
  size: number;
  mySide: number;  // 0 when watching
  board: GoBoard;
  toMove: number;
  moves: PlayedMove[];
  komi: number;  // tenths
  blackName: string;
  whiteName: string;
  clock: ClockState | null;
  dead: Set<number>;
  serial: number;
  accepted: [boolean, boolean];  // black, white
  result: { winner: number; reason: number; margin: number; blackArea: number; whiteArea: number } | null;
  opponentAway: number;  // seconds its seat is kept, 0 when present
  handicap: number;  // black's stones placed before the first move
  undoOffer: number;  // the move number the opponent asks to take back, 0 when none
  undoAsked: boolean;  // this player asked to take its last move back
}

export interface ChatLine {
  from: string;
  text: string;
  system: boolean;
}

export interface JoinOffer {
  request: Rec;  // the forwarded join request (16)
  name: string;
}

export interface OnlinePlayer {
  id: number;
  name: string;
  rank: string;  // empty for a guest
  account: boolean;
  atTable: boolean;
}

export interface CreateTerms {
  size: number;
  side: number;
  komi: number;  // tenths
  mainTimeS: number;
  periodS: number;
  periods: number;
  handicap: number;  // 0, or 2-9 stones on 9, 13 or 19 lines
}

const TOKEN_KEY = 'vexo.seat';

function sessionStore(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;  // storage refused (private mode, a sandboxed frame)
  }
}

function bitmapPoints(words: number[], size: number): number[] {
  const out: number[] = [];
  for (let p = 0; p < size * size; p++) if ((words[p >>> 5] >>> (p & 31)) & 1) out.push(p);
  return out;
}

function clockOf(rec: Rec): ClockState {
  return {
    mainTimeS: rec.mainTimeS as number, periodS: rec.periodS as number, periods: rec.periods as number,
    mainMs: [0, rec.whiteMainMs as number, rec.blackMainMs as number],
    periodMs: [0, rec.whitePeriodMs as number, rec.blackPeriodMs as number],
    periodsLeft: [0, rec.whitePeriods as number, rec.blackPeriods as number],
    at: now(),
  };
}

function now(): number {
  return typeof performance === 'undefined' ? Date.now() : performance.now();
}

export class Session {
  stage: Stage = 'offline';
  name = '';
  playerId = 0;
  features = 0;
  reason = '';  // why the connection is closed, or the last refusal
  tables = new Map<number, Table>();
  tablesInAll = 0;
  game: Game | null = null;
  ownTable = 0;  // the table this player opened and waits at
  offers: JoinOffer[] = [];  // join requests this player's table received
  pendingJoin = 0;  // the table this player asked to join
  lobbyChat: ChatLine[] = [];
  tableChat: ChatLine[] = [];
  notices: string[] = [];
  online: OnlinePlayer[] = [];
  onlineInAll = 0;
  rank = '';  // this player's rank once logged in
  private password = '';  // until the welcome says where to send it; then forgotten
  private registering = false;
  private whoTimer: ReturnType<typeof setInterval> | null = null;
  private retry: ReturnType<typeof setTimeout> | null = null;
  private retryDelayMs = 0;
  private retryUntil = 0;
  /** True while the session tries to get back to a game it lost the connection to. */
  reconnecting = false;
  private token: Uint8Array | null = null;
  private connection: Connection;
  private url = '';
  /** The WebSocket doors of the cluster's nodes beyond the one connected to (?servers=). */
  moreDoors: string[] = [];
  private doors: string[] = [];
  private retryOrder: string[] = [];
  private retryStep = 0;
  // Moving to another node: the redirect followed, the connection to its door, the
  // welcome it gave before its ticket was taken, and what the old connection heard
  // meanwhile (handed over when the move fails, dropped when it is done).
  private moving: NodeRedirect | null = null;
  private hop: Connection | null = null;
  private hopDoor = '';
  private hopWelcome: Uint8Array | null = null;
  private held: Array<{ type: number; payload: Uint8Array } | { closed: string }> = [];
  private readonly guard = new RedirectGuard();
  private repeating = false;  // asking again on the new node: not the player's own request
  private listRefresh: ReturnType<typeof setTimeout> | null = null;
  private pendingCaptures: number[] = [];

  /** onChange runs after every change the view should show; onSound for the sounds. */
  constructor(private readonly onChange: () => void, private readonly onSound: (name: string) => void = () => {}) {
    this.connection = this.makeConnection();
  }

  // Each connection's messages are told apart: the one in use, the one to the node the
  // session moves to, and any closed since (dropped).
  private makeConnection(): Connection {
    const c: Connection = new Connection((t, p) => this.route(c, t, p), (s, r) => this.routeState(c, s, r));
    return c;
  }

  private route(c: Connection, type: number, p: Uint8Array): void {
    if (c === this.hop) this.hopMessage(type, p);
    else if (c !== this.connection) return;
    else if (this.moving) this.held.push({ type, payload: p });
    else this.receive(type, p);
  }

  private routeState(c: Connection, state: 'open' | 'closed', reason: string): void {
    if (c === this.hop) this.hopState(state, reason);
    else if (c !== this.connection) return;
    else if (this.moving && state === 'closed') this.held.push({ closed: reason });
    else this.connectionState(state, reason);
  }

  /**
   * Connects as `name`; reclaims the seat kept in this tab when there is one. With a
   * password it logs in to the account of that name (or, registering, makes it one).
   */
  connect(url: string, name: string, password = '', register = false): void {
    this.url = url;
    this.doors = doorList(url, this.moreDoors);
    this.guard.asked();
    this.name = name;
    this.password = password;
    this.registering = register && password !== '';
    if (this.retry) clearTimeout(this.retry);
    this.retry = null;
    this.reconnecting = false;
    this.stage = 'connecting';
    this.reason = '';
    this.connection.open(url);
    this.onChange();
  }

  disconnect(): void {
    this.connection.close();
  }

  private connectionState(state: 'open' | 'closed', reason: string): void {
    if (state === 'open') {
      const kept = this.keptToken();
      if (kept) {
        // The seat kept for this tab: reclaiming it registers the connection as its player.
        this.send(Msg.Reclaim, encode('EXT_RECLAIM_T', { type: Msg.Reclaim, token: kept }));
      } else {
        this.hello();
      }
      this.send(Msg.ExtHello, encode('EXT_HELLO_T', { type: Msg.ExtHello, version: EXT_VERSION, features: EXT_SPOKEN }));
      if (!this.reconnecting) this.stage = 'lobby';  // back to a game: its snapshot says where
      this.refreshLobby();
    } else {
      if (this.whoTimer) clearInterval(this.whoTimer);
      this.whoTimer = null;
      if (this.retryToGame()) {
        this.onChange();
        return;
      }
      this.reason ||= reason;
      this.stage = 'offline';
    }
    this.onChange();
  }

  // A game in progress whose seat is kept (the server went away, or the network): connect
  // again by itself, waiting 0.5 s, then twice as long each time up to 10 s, for as long
  // as the server keeps a seat (120 s by default). True while it tries.
  private retryToGame(): boolean {
    const inGame = this.game && this.game.mySide && (this.stage === 'playing' || this.stage === 'scoring');
    if (!this.keptToken() || !(inGame || this.reconnecting)) {
      this.reconnecting = false;
      return false;
    }
    const now = Date.now();
    if (!this.reconnecting) {
      this.reconnecting = true;
      this.retryOrder = reconnectOrder(this.doors, this.url);
      this.retryStep = 0;
      this.retryDelayMs = 500;
      this.retryUntil = now + 120000;
      this.system('the server is restarting — reconnecting…');
    } else {
      this.retryDelayMs = Math.min(10000, this.retryDelayMs * 2);
    }
    if (now > this.retryUntil) {
      this.reconnecting = false;
      return false;
    }
    this.retry = setTimeout(() => {
      this.retry = null;
      // Through the doors in turn: the lost one first, then the other nodes'.
      this.url = this.retryOrder[this.retryStep++ % this.retryOrder.length] ?? this.url;
      this.connection.open(this.url);
    }, this.retryDelayMs);
    return true;
  }

  private hello(): void {
    this.send(Msg.Hello, encode('EVENT_NAME_T', { type: 0, name: this.name }));
  }

  /** Connects again to the same server (after a lost connection). */
  reconnect(): void {
    if (this.url) this.connect(this.url, this.name);
  }

  private keptToken(): Uint8Array | null {
    const kept = sessionStore()?.getItem(TOKEN_KEY);
    if (!kept) return null;
    try {
      const { url, name, token } = JSON.parse(kept);
      if ((url !== this.url && !this.doors.includes(url)) || name !== this.name) return null;
      return Uint8Array.from(token as number[]);
    } catch {
      return null;
    }
  }

  private keepToken(keep: boolean): void {
    const store = sessionStore();
    if (!store) return;
    if (keep && this.token && this.token.some((b) => b !== 0)) {
      store.setItem(TOKEN_KEY, JSON.stringify({ url: this.url, name: this.name, token: Array.from(this.token) }));
    } else {
      store.removeItem(TOKEN_KEY);
    }
  }

  private send(type: number, payload: Uint8Array): boolean {
    return this.connection.send(type, payload);
  }

  // ---- requests --------------------------------------------------------------------

  refreshLobby(): void {
    if (this.features & Ext.Lobby || this.features === 0) this.send(Msg.Lobby, encode('EXT_GAME_REQ_T', { type: Msg.Lobby }));
  }

  create(terms: CreateTerms): void {
    if (terms.handicap && this.features & Ext.Handicap) {
      this.send(Msg.CreateHandicap, encode('EXT_CREATE_HANDICAP_T', { type: Msg.CreateHandicap, ...terms }));
    } else {
      this.send(Msg.CreateTerms, encode('EXT_CREATE_GAME_T', { type: Msg.CreateTerms, ...terms }));
    }
  }

  /** Asks to take back this player's last move (once per move, in play). */
  requestUndo(): string | null {
    const g = this.game;
    const last = g?.moves.at(-1);
    if (!g || this.stage !== 'playing' || !last || last.side !== g.mySide) return 'only your own last move can be taken back';
    if (!(this.features & Ext.Undo)) return 'this server takes no moves back';
    this.send(Msg.UndoRequest, encode('EXT_UNDO_T', { type: Msg.UndoRequest, gameId: g.gameId, moveNumber: g.moves.length }));
    g.undoAsked = true;
    this.onChange();
    return null;
  }

  answerUndo(yes: boolean): void {
    const g = this.game;
    if (!g || !g.undoOffer) return;
    this.send(Msg.UndoAnswer, encode('EXT_UNDO_T', { type: Msg.UndoAnswer, gameId: g.gameId, moveNumber: g.undoOffer, answer: yes ? 1 : 0 }));
    g.undoOffer = 0;
    this.onChange();
  }

  join(gameId: number): void {
    if (!this.repeating) this.guard.asked();
    const mine = this.tables.get(gameId);
    const side = mine && mine.blackId === 0 ? BLACK : WHITE;
    this.pendingJoin = gameId;
    this.send(Msg.Join, encode('EVENT_JOIN_GAME_T', { type: Msg.Join, joinerSide: side, name: this.name, gameId }));
    this.onChange();
  }

  cancelJoin(): void {
    if (this.pendingJoin) this.send(Msg.JoinCancel, encode('EXT_GAME_REQ_T', { type: Msg.JoinCancel, gameId: this.pendingJoin }));
    this.pendingJoin = 0;
    this.onChange();
  }

  answer(offer: JoinOffer, accept: boolean): void {
    const r = offer.request;
    this.send(Msg.JoinAnswer, encode('EVENT_JOIN_GAME_RSP_T', {
      joinerSide: r.joinerSide, ownerSide: r.ownerSide, gameId: r.gameId, joinerId: r.joinerId, ownerId: r.ownerId,
      answer: accept ? 1 : 0,
    }));
    this.offers = this.offers.filter((o) => o !== offer);
    this.onChange();
  }

  observe(gameId: number): void {
    if (!this.repeating) this.guard.asked();
    this.send(Msg.Observe, encode('EXT_GAME_REQ_T', { type: Msg.Observe, gameId }));
  }

  /** Plays at (x, y) unless the rules refuse it; returns the refusal. */
  play(x: number, y: number): Refusal | 'not your turn' | null {
    const g = this.game;
    if (!g || this.stage !== 'playing' || g.toMove !== g.mySide) return 'not your turn';
    const check = g.board.check(x, y, g.mySide);
    if (!check.ok) return check.refusal!;
    this.send(Msg.Move, encode('EVENT_MOVE_CHESS_T', { type: Msg.Move, side: g.mySide, x, y, gameId: g.gameId }));
    return null;
  }

  pass(): void {
    const g = this.game;
    if (g && this.stage === 'playing') this.send(Msg.Pass, encode('EVENT_PLAYER_PASS_T', { side: g.mySide, gameId: g.gameId }));
  }

  resign(): void {
    const g = this.game;
    if (g && (this.stage === 'playing' || this.stage === 'scoring')) this.send(Msg.Resign, encode('EXT_GAME_REQ_T', { type: Msg.Resign, gameId: g.gameId }));
  }

  /** While scoring: marks the group at p dead (or alive again). */
  toggleDead(p: number): void {
    const g = this.game;
    if (!g || this.stage !== 'scoring' || g.board.cells[p] === 0) return;
    const x = p % g.size;
    const y = (p - x) / g.size;
    this.send(Msg.Mark, encode('EXT_MARK_T', { type: Msg.Mark, gameId: g.gameId, x, y, dead: g.dead.has(p) ? 0 : 1 }));
  }

  acceptScore(): void {
    const g = this.game;
    if (g && this.stage === 'scoring') this.send(Msg.AcceptScore, encode('EXT_ACCEPT_T', { type: Msg.AcceptScore, gameId: g.gameId, serial: g.serial }));
  }

  resume(): void {
    const g = this.game;
    if (g && this.stage === 'scoring') this.send(Msg.Resume, encode('EXT_GAME_REQ_T', { type: Msg.Resume, gameId: g.gameId }));
  }

  /** Leaves the table (or stops watching) and goes back to the lobby. */
  leave(): void {
    const g = this.game;
    if (this.stage === 'watching' && g) {
      this.send(Msg.Unobserve, encode('EXT_GAME_REQ_T', { type: Msg.Unobserve, gameId: g.gameId }));
    } else if (g || this.ownTable) {
      this.send(Msg.Leave, encode('EVENT_EXIT_GAME_T', { gameId: g?.gameId ?? this.ownTable }));
    }
    this.toLobby();
  }

  say(text: string, toTable: boolean): string | null {
    const gameId = toTable && this.game ? this.game.gameId : 0;
    const payload = encodeSay(gameId, text);
    if (!payload) return text.length ? 'that line is too long (256 bytes at most)' : null;
    this.send(Msg.Say, payload);
    return null;
  }

  private toLobby(): void {
    this.game = null;
    this.ownTable = 0;
    this.offers = [];
    this.tableChat = [];
    this.stage = this.connection.isOpen ? 'lobby' : 'offline';
    this.keepToken(false);
    this.refreshLobby();
    this.onChange();
  }

  // ---- messages from the server -----------------------------------------------------

  private receive(type: number, p: Uint8Array): void {
    switch (type) {
      case Msg.Welcome: return this.welcome(p);
      case Msg.LobbyReply: return this.lobby(p);
      case Msg.Updated: return this.scheduleLobby();
      case Msg.CreateReply: return this.created(p);
      case Msg.Join: return this.offer(p);
      case Msg.JoinDeclined: return this.declined();
      case Msg.JoinCancelled: return this.cancelled(p);
      case Msg.Start: return this.started(p);
      case Msg.Snapshot: return this.snapshot(p);
      case Msg.NextTurn: return this.nextTurn(p);
      case Msg.Captured: return this.captured(p);
      case Msg.MoveMade: return this.moveMade(p);
      case Msg.Pass: return this.passed(p);
      case Msg.MoveNotice: return this.moveNotice(p);
      case Msg.Clock: return this.clock(p);
      case Msg.Scoring: return this.scoring(p);
      case Msg.Result: return this.result(p);
      case Msg.Chat: return this.chat(p);
      case Msg.Away: return this.away(p, true);
      case Msg.Back: return this.away(p, false);
      case Msg.OpponentLeft:
      case Msg.OpponentDisconnected: return this.opponentGone(type);
      case Msg.Refused: return this.refused(p);
      case Msg.Redirect: return this.redirected(p);
      case Msg.AccountAnswer: return this.accountAnswer(p);
      case Msg.WhoAnswer: return this.who(p);
      case Msg.ServerNotice: return this.notice(p);
      case Msg.Handicap: return this.handicap(p);
      case Msg.LobbyHandicaps: return this.lobbyHandicaps(p);
      case Msg.UndoOffer: return this.undoOffer(p);
      case Msg.UndoResult: return this.undoResult(p);
      default: return;  // a type this client does not know: ignored, as the protocol asks
    }
  }

  private welcome(p: Uint8Array): void {
    const w = decode('EXT_WELCOME_T', p);
    if (!w) return;
    this.features = w.features as number;
    this.playerId = w.playerId as number;
    this.token = w.token as Uint8Array;
    if (this.password && this.features & Ext.Accounts) {
      const type = this.registering ? Msg.Register : Msg.Login;
      const request = encodePassword(type, this.playerId, this.password);
      if (request) {
        this.send(type, request);
        request.fill(0);
      }
    }
    this.password = '';
    this.refreshLobby();
    this.askWho();
    this.whoTimer ??= setInterval(() => this.askWho(), 20000);
    this.onChange();
  }

  private askWho(): void {
    if (this.features & Ext.Accounts) this.send(Msg.Who, encode('EXT_GAME_REQ_T', { type: Msg.Who }));
  }

  private accountAnswer(p: Uint8Array): void {
    const a = decode('EXT_ACCOUNT_RSP_T', p);
    if (!a) return;
    const status = a.status as number;
    if (status === 0) {
      this.rank = rankText(a.rank as Uint8Array);
      this.system(a.request === Msg.Register ? `the name ${this.name} is your account now` : `logged in as ${this.name} (${this.rank})`);
      this.askWho();
      return;
    }
    const why = ACCOUNT_ANSWERS[status] ?? 'the account request failed';
    const wait = status === 2 ? ` ${a.waitS} s` : '';
    if (a.request === Msg.Login) {
      // Without the password the name is no player: back to the form, saying why.
      this.reason = `cannot log in: ${why}${wait}`;
      this.connection.close();
      this.stage = 'offline';
      this.onChange();
      return;
    }
    this.system(`${why}${wait}`);
  }

  private who(p: Uint8Array): void {
    const w = decodeWho(p);
    if (!w) return;
    this.onlineInAll = w.total;
    this.online = w.entries.map((e) => ({
      id: e.playerId as number, name: e.name as string, rank: rankText(e.rank as Uint8Array),
      account: ((e.flags as number) & 1) !== 0, atTable: ((e.flags as number) & 2) !== 0,
    }));
    this.onChange();
  }

  private handicap(p: Uint8Array): void {
    const h = decode('EXT_HANDICAP_T', p);
    const g = this.game;
    if (!h || !g || h.gameId !== g.gameId) return;
    g.handicap = h.stones as number;
    if (g.moves.length === 0) {
      // The stones stand before the first move, and white moves first.
      for (const [x, y] of handicapPoints(g.size, g.handicap)) g.board.put(x, y, BLACK);
      g.toMove = WHITE;
    }
    this.onChange();
  }

  private lobbyHandicaps(p: Uint8Array): void {
    const list = decodeLobbyHandicaps(p);
    if (!list) return;
    for (const [id, stones] of list) {
      const t = this.tables.get(id);
      if (t) t.handicap = stones;
    }
    this.onChange();
  }

  private undoOffer(p: Uint8Array): void {
    const u = decode('EXT_UNDO_T', p);
    const g = this.game;
    if (!u || !g || u.gameId !== g.gameId) return;
    g.undoOffer = u.moveNumber as number;
    this.onSound('offer');
    this.onChange();
  }

  private undoResult(p: Uint8Array): void {
    const u = decode('EXT_UNDO_T', p);
    const g = this.game;
    if (!u || !g || u.gameId !== g.gameId) return;
    g.undoAsked = false;
    g.undoOffer = 0;
    // A move taken back comes with a new snapshot of the table.
    this.system(u.answer === 1 ? `move ${u.moveNumber} was taken back` : `the request to take back move ${u.moveNumber} was declined`);
  }

  // The server's notices: a restart coming (the game goes on after it), a game paused
  // because the server cannot store moves, and its going on again.
  private notice(p: Uint8Array): void {
    const n = decode('EXT_SERVER_NOTICE_T', p);
    if (!n) return;
    const what = n.what as number;
    if (what === 1) this.system(`the server is restarting; your game will continue (the seat is kept ${n.seconds} s)`);
    else if (what === 2) this.system('the game is paused: the server cannot store moves now');
    else if (what === 3) this.system('the game goes on');
  }

  /** The rank shown beside a name ("3k"), or empty for a guest or a player not listed. */
  rankOf(name: string): string {
    return this.online.find((o) => o.name === name)?.rank ?? '';
  }

  private scheduleLobby(): void {
    // Table updates come in bursts: one list request for each burst.
    if (this.listRefresh) return;
    this.listRefresh = setTimeout(() => {
      this.listRefresh = null;
      this.refreshLobby();
    }, 150);
  }

  private lobby(p: Uint8Array): void {
    const l = decodeLobby(p);
    if (!l) return;
    this.tablesInAll = l.total;
    this.tables = new Map(l.entries.map((e) => [e.gameId as number, { ...(e as unknown as Table), handicap: 0 }]));
    const g = this.game;
    const mine = g && this.tables.get(g.gameId);
    if (g && mine) {
      // The start names no players: the lobby does (a joiner's name arrives with it).
      g.blackName ||= mine.blackName;
      g.whiteName ||= mine.whiteName;
    }
    this.onChange();
  }

  private created(p: Uint8Array): void {
    const r = decode('EVENT_CREATE_GAME_RSP_T', p);
    if (!r) return;
    this.ownTable = r.gameId as number;
    this.playerId = r.playerId as number;
    this.stage = 'waiting';
    this.onChange();
  }

  private offer(p: Uint8Array): void {
    const r = decode('EVENT_JOIN_GAME_T', p);
    if (!r || r.gameId !== this.ownTable) return;
    this.offers = [...this.offers.filter((o) => o.request.joinerId !== r.joinerId), { request: r, name: r.name as string }];
    this.onSound('offer');
    this.onChange();
  }

  private declined(): void {
    this.pendingJoin = 0;
    this.notices.push('the table’s owner declined');
    this.onChange();
  }

  private cancelled(p: Uint8Array): void {
    const r = decode('EXT_JOIN_NOTICE_T', p);
    if (!r) return;
    this.offers = this.offers.filter((o) => o.request.joinerId !== r.playerId);
    this.onChange();
  }

  private newGame(gameId: number, size: number, mySide: number, komi: number): Game {
    return {
      gameId, size, mySide, board: new GoBoard(size), toMove: BLACK, moves: [], komi,
      blackName: '', whiteName: '', clock: null, dead: new Set(), serial: 0, accepted: [false, false],
      result: null, opponentAway: 0, handicap: 0, undoOffer: 0, undoAsked: false,
    };
  }

  private started(p: Uint8Array): void {
    const s = decode('EVENT_START_GAME_T', p);
    if (!s) return;
    const table = this.tables.get(s.gameId as number);
    this.game = this.newGame(s.gameId as number, s.size as number, s.side as number, table?.komi ?? DEFAULT_KOMI_TENTHS);
    if (table) {
      this.game.blackName = table.blackName;
      this.game.whiteName = table.whiteName;
    }
    const mine = s.side === BLACK ? 'blackName' : 'whiteName';
    this.game[mine] = this.name;
    this.playerId = s.playerId as number;
    this.ownTable = 0;
    this.pendingJoin = 0;
    this.offers = [];
    this.stage = 'playing';
    this.keepToken(true);
    this.onSound('start');
    this.refreshLobby();
    this.onChange();
  }

  private snapshot(p: Uint8Array): void {
    const snap = decodeSnapshot(p);
    if (!snap) return;
    const s = snap.fields;
    // A seat reclaimed after a reload knows its side only from the player ids.
    const mySide = s.blackId === this.playerId ? BLACK : s.whiteId === this.playerId ? WHITE : 0;
    const watching = mySide === 0;
    const g = this.newGame(s.gameId as number, s.size as number, mySide, s.komi as number);
    g.blackName = s.blackName as string;
    g.whiteName = s.whiteName as string;
    g.handicap = this.game?.gameId === g.gameId ? this.game.handicap : 0;
    for (const [x, y] of handicapPoints(g.size, g.handicap)) g.board.put(x, y, BLACK);
    for (const m of snap.moves) {
      g.moves.push({ ...m });
      if (m.pass) g.board.clearKo();
      else if (!g.board.play(m.x, m.y, m.side).ok) g.board.put(m.x, m.y, m.side);
    }
    if (!g.board.cells.every((c, i) => c === snap.board[i])) {
      g.board.cells = snap.board.slice();  // the server's position stands
      g.board.clearKo();
    }
    g.board.prisoners = [0, s.prisonersWhite as number, s.prisonersBlack as number];
    g.toMove = s.sideToMove as number;
    g.clock = clockOf(s.clock as Rec);
    if (s.phase === Phase.Over) {
      g.result = { winner: s.winner as number, reason: s.reason as number, margin: s.margin as number, blackArea: 0, whiteArea: 0 };
    }
    this.game = g;
    this.stage = s.phase === Phase.Over ? 'over' : watching ? 'watching' : s.phase === Phase.Scoring ? 'scoring' : 'playing';
    if (!watching) this.keepToken(true);
    if (this.reconnecting && !watching) {
      this.reconnecting = false;
      this.tableChat = [...this.tableChat];
      this.system('back in the game');
    }
    this.onChange();
  }

  private nextTurn(p: Uint8Array): void {
    const t = decode('EVENT_NEXT_TURN_T', p);
    if (!t || !this.game) return;
    this.game.toMove = t.side as number;
    this.onChange();
  }

  private captured(p: Uint8Array): void {
    const c = decode('EVENT_DRAGON_DEAD_T', p);
    if (!c || !this.game) return;
    this.pendingCaptures.push(...bitmapPoints(c.bitmap as number[], this.game.size));
  }

  private moveMade(p: Uint8Array): void {
    const m = decode('EVENT_MOVE_CHESS_T', p);
    const g = this.game;
    if (!m || !g || m.gameId !== g.gameId) return;
    this.applyMove(m.side as number, m.x as number, m.y as number, this.pendingCaptures);
    this.pendingCaptures = [];
  }

  private applyMove(side: number, x: number, y: number, serverCaptures: number[]): void {
    const g = this.game!;
    const before = g.board.clone();
    const r = g.board.play(x, y, side);
    const same = r.ok && [...r.captured].sort((a, b) => a - b).join() === [...serverCaptures].sort((a, b) => a - b).join();
    if (!same && serverCaptures.length + (r.ok ? 0 : 1) > 0) {
      g.board = before;  // the server's judgement stands
      for (const q of serverCaptures) g.board.cells[q] = 0;
      g.board.put(x, y, side);
      g.board.clearKo();
    }
    g.moves.push({ side, x, y, pass: false });
    this.onSound(serverCaptures.length ? 'capture' : 'stone');
    this.onChange();
  }

  private passed(p: Uint8Array): void {
    const r = decode('EVENT_PLAYER_PASS_T', p);
    const g = this.game;
    if (!r || !g || r.gameId !== g.gameId) return;
    this.recordPass(r.side as number);
  }

  private recordPass(side: number): void {
    const g = this.game!;
    g.moves.push({ side, x: 0, y: 0, pass: true });
    g.board.clearKo();
    this.onChange();
  }

  private moveNotice(p: Uint8Array): void {
    const m = decode('EXT_MOVE_NOTICE_T', p);
    const g = this.game;
    if (!m || !g || m.gameId !== g.gameId || this.stage !== 'watching') return;
    if (m.pass) this.recordPass(m.side as number);
    else this.applyMove(m.side as number, m.x as number, m.y as number, bitmapPoints(m.captured as number[], g.size));
    g.toMove = m.sideToMove as number;
    g.clock = clockOf(m.clock as Rec);
    this.onChange();
  }

  private clock(p: Uint8Array): void {
    const c = decode('EXT_CLOCK_T', p);
    const g = this.game;
    if (!c || !g || c.gameId !== g.gameId) return;
    g.toMove = c.sideToMove as number;
    g.clock = clockOf(c.clock as Rec);
    this.onChange();
  }

  private scoring(p: Uint8Array): void {
    const s = decode('EXT_SCORING_T', p);
    const g = this.game;
    if (!s || !g || s.gameId !== g.gameId) return;
    g.dead = new Set(bitmapPoints(s.dead as number[], g.size));
    g.serial = s.serial as number;
    g.accepted = [s.acceptedBlack === 1, s.acceptedWhite === 1];
    if (this.stage !== 'watching') this.stage = s.phase === 1 ? 'scoring' : 'playing';
    this.onChange();
  }

  private result(p: Uint8Array): void {
    const r = decode('EXT_RESULT_T', p);
    const g = this.game;
    if (!r || !g || r.gameId !== g.gameId) return;
    g.result = {
      winner: r.winner as number, reason: r.reason as number, margin: r.margin as number,
      blackArea: r.blackArea as number, whiteArea: r.whiteArea as number,
    };
    if (this.stage !== 'watching') this.stage = 'over';
    this.keepToken(false);
    this.onSound('end');
    this.onChange();
  }

  private chat(p: Uint8Array): void {
    const c = decodeChat(p);
    if (!c) return;
    const line = { from: c.fromName, text: c.text, system: false };
    if (c.gameId === 0) this.lobbyChat = [...this.lobbyChat.slice(-199), line];
    else if (this.game && c.gameId === this.game.gameId) this.tableChat = [...this.tableChat.slice(-199), line];
    this.onChange();
  }

  private away(p: Uint8Array, gone: boolean): void {
    const a = decode('EXT_AWAY_T', p);
    if (!a || !this.game || a.gameId !== this.game.gameId) return;
    this.game.opponentAway = gone ? (a.secondsLeft as number) : 0;
    this.system(gone ? `your opponent lost the connection; the seat is kept ${a.secondsLeft} s` : 'your opponent is back');
  }

  private opponentGone(type: number): void {
    if (!this.game) return;
    this.system(type === Msg.OpponentLeft ? 'your opponent left the table' : 'your opponent was disconnected');
    if (this.stage === 'playing' || this.stage === 'scoring') this.stage = 'over';
    this.onChange();
  }

  private refused(p: Uint8Array): void {
    const r = decode('EXT_REFUSED_T', p);
    if (!r) return;
    const why = REFUSALS[r.reason as number] ?? 'the server refused the request';
    if (r.request === Msg.Reclaim && r.reason === 41) {
      // The table's node is gone and no node has taken it over yet.
      this.system(why);
      setTimeout(() => this.sendReclaim(this.connection), 1000);
      return;
    }
    if (r.request === Msg.Reclaim) {
      // The seat is no longer kept: this player starts afresh in the lobby.
      this.keepToken(false);
      if (this.reconnecting) {
        this.reconnecting = false;
        this.game = null;
        this.stage = 'lobby';
        this.system('the seat was not kept: the game is over for this player');
      }
      this.hello();
      this.send(Msg.ExtHello, encode('EXT_HELLO_T', { type: Msg.ExtHello, version: EXT_VERSION, features: EXT_SPOKEN }));
      return;
    }
    if (r.request === Msg.Join) this.pendingJoin = 0;
    this.reason = why;
    this.system(why);
  }

  // ---- moving to another node of a cluster -------------------------------------------

  private redirected(p: Uint8Array): void {
    if (!(this.features & Ext.Cluster) || this.moving) return;
    const why = { text: '' };
    const r = readRedirect(p, why);
    if (!r) {
      this.system(`ignored ${why.text}`);
      return;
    }
    if (!this.guard.follow()) {
      this.system(`not moving to ${r.host}: sent on ${this.guard.count} times in a row (ask again to try)`);
      return;
    }
    const door = nodeDoor(this.url, r.host);
    if (!door) {
      this.system(`could not move to ${r.host}: no door to it from ${this.url}`);
      return;
    }
    this.moving = r;
    this.hopDoor = door;
    this.hopWelcome = null;
    this.hop = this.makeConnection();
    this.system(`moving to ${r.host}…`);
    this.hop.open(door);
  }

  private sendReclaim(c: Connection): void {
    const token = this.token && this.token.some((b) => b !== 0) ? this.token : this.keptToken();
    if (token) c.send(Msg.Reclaim, encode('EXT_RECLAIM_T', { type: Msg.Reclaim, token }));
  }

  private hopState(state: 'open' | 'closed', reason: string): void {
    const hop = this.hop!, r = this.moving!;
    if (state === 'closed') {
      this.hopFailed(reason || 'the connection broke');
      return;
    }
    if (r.what === Redirect.Reclaim) {
      this.sendReclaim(hop);  // the seat token is the proof
      return;
    }
    hop.send(Msg.Hello, encode('EVENT_NAME_T', { type: 0, name: this.name }));
    hop.send(Msg.ExtHello, encode('EXT_HELLO_T', { type: Msg.ExtHello, version: EXT_VERSION, features: EXT_SPOKEN }));
    hop.send(Msg.Ticket, encode('EXT_TICKET_T', { type: Msg.Ticket, reserved: 0, ticket: r.ticket }));
  }

  private hopMessage(type: number, p: Uint8Array): void {
    const r = this.moving!;
    if (type === Msg.Welcome) {
      if (r.what === Redirect.Reclaim) this.hopDone(p);
      else this.hopWelcome = p;
    } else if (type === Msg.TicketReply) {
      const t = decode('EXT_TICKET_RSP_T', p);
      if (!t) return;
      if (t.status === Ticket.Ok) this.hopDone(this.hopWelcome);
      else this.hopFailed(t.status === Ticket.WrongName ? 'the ticket is for another name' : 'the ticket was unknown, used or expired');
    } else if (type === Msg.Refused) {
      const f = decode('EXT_REFUSED_T', p);
      if (f && f.request === Msg.Reclaim && f.reason === 41) setTimeout(() => this.hop && this.sendReclaim(this.hop), 1000);
      else if (f && f.request === Msg.Reclaim) this.hopFailed(REFUSALS[f.reason as number] ?? 'the seat was refused');
    }
  }

  private hopDone(welcome: Uint8Array | null): void {
    const r = this.moving!;
    const old = this.connection;
    this.connection = this.hop!;
    this.hop = null;
    this.moving = null;
    this.held = [];
    old.close();
    this.url = this.hopDoor;
    if (!this.doors.includes(this.url)) this.doors.push(this.url);
    this.system(`moved to ${r.host}`);
    if (welcome) this.welcome(welcome);
    if (r.what === Redirect.Reclaim) {
      this.keepToken(true);
      return;
    }
    this.repeating = true;
    if (r.what === Redirect.Join) this.join(r.gameId);
    else if (r.what === Redirect.Observe) this.observe(r.gameId);
    this.repeating = false;
    this.onChange();
  }

  private hopFailed(why: string): void {
    const r = this.moving!;
    this.hop?.close();
    this.hop = null;
    this.moving = null;
    this.system(`could not move to ${r.host}: ${why} (staying here)`);
    const held = this.held;
    this.held = [];
    for (const h of held) {
      if ('closed' in h) this.connectionState('closed', h.closed);
      else this.receive(h.type, h.payload);
    }
  }

  private system(text: string): void {
    const line = { from: '', text, system: true };
    if (this.game) this.tableChat = [...this.tableChat.slice(-199), line];
    else this.lobbyChat = [...this.lobbyChat.slice(-199), line];
    this.onChange();
  }

  /** Time left for side now, in ms, and whether it is in byo-yomi. */
  timeLeft(side: number): { ms: number; byoyomi: boolean; periods: number } | null {
    const c = this.game?.clock;
    if (!c || (c.mainTimeS === 0 && c.periodS === 0)) return null;
    const running = this.game!.toMove === side && (this.stage === 'playing') ? now() - c.at : 0;
    let main = c.mainMs[side] - running;
    if (main > 0) return { ms: main, byoyomi: false, periods: c.periodsLeft[side] };
    let period = c.periodMs[side] + Math.min(0, main);
    let periods = c.periodsLeft[side];
    main = 0;
    while (period < 0 && periods > 1) {
      periods--;
      period += c.periodS * 1000;
    }
    return { ms: Math.max(0, period), byoyomi: true, periods };
  }
}
