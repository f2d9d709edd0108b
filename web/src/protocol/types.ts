// Message types, extension bits and the protocol's fixed values, as the server speaks them.

export const Msg = {
  Move: 11, MoveMade: 13, Create: 14, CreateReply: 15, Join: 16, JoinAnswer: 17, List: 18, ListReply: 19,
  Info: 20, InfoReply: 21, Leave: 22, Left: 23, OpponentDisconnected: 24, OpponentLeft: 25, Updated: 26,
  Start: 30, Pass: 31, Captured: 33, NextTurn: 34, CountResult: 36, Count: 37, Hello: 38,
  ExtHello: 100, Welcome: 101, Snapshot: 102, Resign: 103, Result: 104, CreateTerms: 105, JoinPending: 108,
  JoinDeclined: 109, JoinCancel: 110, JoinCancelled: 111, Mark: 112, Scoring: 113, AcceptScore: 114,
  Resume: 115, Observe: 116, Unobserve: 117, MoveNotice: 118, Clock: 119, Say: 120, Chat: 121, Lobby: 123,
  LobbyReply: 124, Away: 125, Reclaim: 126, Back: 127, History: 128, HistoryReply: 129, Fetch: 130,
  Fetched: 131, Login: 140, Register: 141, Passwd: 142, AccountAnswer: 143, Rank: 144, RankAnswer: 145,
  Top: 146, TopAnswer: 147, Who: 148, WhoAnswer: 149, CreateHandicap: 150, Handicap: 151,
  LobbyHandicaps: 152, UndoRequest: 153, UndoOffer: 154, UndoAnswer: 155, UndoResult: 156, ServerNotice: 160,
  Redirect: 170, Ticket: 171, TicketReply: 172, Refused: 199,
} as const;

export const Ext = {
  Snapshot: 1 << 0, Resign: 1 << 1, Terms: 1 << 2, Scoring: 1 << 3, Observe: 1 << 4, Chat: 1 << 5,
  Lobby: 1 << 6, Reconnect: 1 << 7, Clock: 1 << 8, Reasons: 1 << 9, Archive: 1 << 10, Durable: 1 << 12, Handicap: 1 << 13, Undo: 1 << 14, Accounts: 1 << 16,
  Cluster: 1 << 17,
} as const;
/** Every extension this client speaks (not "quiet while seated": it keeps its lobby current). */
export const EXT_SPOKEN = ((1 << 11) - 1) | Ext.Durable | Ext.Handicap | Ext.Undo | Ext.Accounts | Ext.Cluster;
export const EXT_VERSION = 1;

export const Phase = { Play: 0, Scoring: 1, Over: 2 } as const;
export const End = { None: 0, Resign: 1, Time: 2, Score: 3 } as const;

export const REFUSALS: Record<number, string> = {
  1: 'it is not your turn', 2: 'that point is taken', 3: 'that move would be suicide',
  4: 'that retakes a ko at once', 5: 'that point is off the board', 6: 'the table is not playing',
  7: 'the server refused the request', 8: 'chat too fast: wait a little', 9: 'that chat line is too long',
  10: 'that text is not allowed', 11: 'the seat is no longer kept', 12: 'the marking changed meanwhile',
  13: 'the archive is busy: try again', 40: 'the server cannot store moves now: the game is paused',
  41: 'the table is moving to another server: asking again in a second',
};

export const DEFAULT_KOMI_TENTHS = 75;
export const MAX_BOARD_SIZE = 25;

/** Why an account request (140-142) was not done, by the status of its answer (143). */
export const ACCOUNT_ANSWERS: Record<number, string> = {
  1: 'wrong password (or no such account)', 2: 'too many failures: wait', 3: 'passwords go only over a secure connection (https)',
  4: 'that name is an account already, or is online', 5: 'a password needs 8 to 256 bytes', 6: 'the server is busy: try again',
  7: 'log in first', 8: 'the account is in use on another connection', 9: 'nothing to log in to',
  10: 'that name breaks the naming rules',
};
