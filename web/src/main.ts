// The page: connect, the lobby (tables, new game, join offers, chat) and the game (board,
// players' cards and clocks, actions, result, table chat). The view is drawn from the
// session after each change; input goes to the session's requests.

import './style.css';
import { BoardView, pointName } from './board_view';
import { End } from './protocol/types';
import { BLACK, WHITE } from './rules';
import { Session, type ChatLine, type Table } from './session';
import { resultText, toSgf } from './sgf';
import { isMuted, play, setMuted } from './sound';

const $ = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;

const session = new Session(() => scheduleRender(), (name) => play(name));
// The browser tests read the session's state through this (nothing writes through it).
(window as unknown as { vexoSession: Session }).vexoSession = session;
const board = new BoardView($<HTMLCanvasElement>('board'));
let hover = -1;
let touchPreview = -1;
let showNumbers = false;
let filter: 'all' | 'waiting' | 'playing' = 'all';
let renderQueued = false;
let lastTick = -1;

// ---- helpers ---------------------------------------------------------------------------

function defaultServer(): string {
  const secure = location.protocol === 'https:';
  return `${secure ? 'wss' : 'ws'}://${location.host || 'localhost:8080'}/ws`;
}

function komiText(tenths: number): string {
  return (tenths / 10).toFixed(1).replace(/\.0$/, '');
}

function timeText(t: Pick<Table, 'mainTimeS' | 'periodS' | 'periods'>): string {
  if (!t.mainTimeS && !t.periodS) return '—';
  const main = t.mainTimeS ? `${Math.round(t.mainTimeS / 60)} min` : '';
  const byo = t.periodS ? `${t.periods}×${t.periodS} s` : '';
  return [main, byo].filter(Boolean).join(' + ');
}

function clockText(ms: number): string {
  const s = Math.ceil(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

function confirmAction(text: string): Promise<boolean> {
  const dialog = $<HTMLDialogElement>('confirm');
  $('confirm-text').textContent = text;
  return new Promise((resolve) => {
    dialog.onclose = () => resolve(dialog.returnValue === 'yes');
    dialog.showModal();
  });
}

function scheduleRender(): void {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(() => {
    renderQueued = false;
    render();
  });
}

// ---- rendering ------------------------------------------------------------------------

function render(): void {
  const stage = session.stage;
  const inGame = session.game !== null;
  $('connect').hidden = stage !== 'offline' && stage !== 'connecting';
  $('lobby').hidden = !(stage === 'lobby' || stage === 'waiting') || inGame;
  $('game').hidden = !inGame;
  const who = session.rank ? `${session.name} (${session.rank})` : session.name;
  $('status').textContent = stage === 'offline' ? 'offline' : stage === 'connecting' ? 'connecting…' : `${who} — ${stage}`;
  $('connect-error').textContent = stage === 'offline' ? session.reason : '';
  $<HTMLButtonElement>('connect-button').textContent = session.reason ? 'Retry' : 'Connect';
  if (!$('lobby').hidden) renderLobby();
  if (inGame) renderGame();
}

function cell(text: string, cls = ''): HTMLTableCellElement {
  const td = document.createElement('td');
  td.textContent = text;
  if (cls) td.className = cls;
  if (cls === 'name') td.title = text;
  return td;
}

function renderLobby(): void {
  const body = $('tables').querySelector('tbody')!;
  const rows = [...session.tables.values()].filter((t) =>
    filter === 'all' ? true : filter === 'waiting' ? t.status === 5 : t.status === 6);
  body.replaceChildren(...rows.map((t) => {
    const tr = document.createElement('tr');
    const state = t.status === 6 ? (t.phase === 2 ? 'over' : t.phase === 1 ? 'scoring' : 'playing') : 'waiting';
    tr.append(cell(String(t.gameId)), cell(`${t.size}×${t.size}`), cell(komiText(t.komi)),
      cell(t.handicap ? String(t.handicap) : '—'), cell(timeText(t)),
      cell(withRank(t.blackName), 'name'), cell(withRank(t.whiteName), 'name'), cell(String(t.observers)), cell(state));
    const actions = document.createElement('td');
    const mine = t.gameId === session.ownTable;
    if (t.status === 5 && !mine) {
      const join = document.createElement('button');
      join.textContent = session.pendingJoin === t.gameId ? 'Asked…' : 'Join';
      join.disabled = session.pendingJoin !== 0 || session.ownTable !== 0;
      join.setAttribute('aria-label', `Join table ${t.gameId}`);
      join.onclick = () => session.join(t.gameId);
      actions.append(join);
    }
    if (t.status === 6) {
      const watch = document.createElement('button');
      watch.textContent = 'Watch';
      watch.setAttribute('aria-label', `Watch table ${t.gameId}`);
      watch.onclick = () => session.observe(t.gameId);
      actions.append(watch);
    }
    tr.append(actions);
    return tr;
  }));
  const offers = $('offers');
  offers.replaceChildren(...session.offers.map((o) => {
    const div = document.createElement('div');
    div.className = 'offer';
    const text = document.createElement('span');
    text.textContent = `${o.name} asks to play at your table`;
    const yes = document.createElement('button');
    yes.textContent = 'Accept';
    yes.onclick = () => session.answer(o, true);
    const no = document.createElement('button');
    no.textContent = 'Decline';
    no.onclick = () => session.answer(o, false);
    div.append(text, yes, no);
    return div;
  }));
  const note = $('waiting-note');
  note.hidden = !session.ownTable && !session.pendingJoin;
  note.replaceChildren();
  if (session.ownTable) {
    note.append(`You wait at table ${session.ownTable} for an opponent. `);
    const leave = document.createElement('button');
    leave.textContent = 'Close the table';
    leave.onclick = () => session.leave();
    note.append(leave);
  } else if (session.pendingJoin) {
    note.append(`You asked to join table ${session.pendingJoin}; its owner decides. `);
    const cancel = document.createElement('button');
    cancel.textContent = 'Cancel';
    cancel.onclick = () => session.cancelJoin();
    note.append(cancel);
  }
  $('online-title').textContent = `Online (${session.onlineInAll})`;
  $('online').replaceChildren(...session.online.map((o) => {
    const li = document.createElement('li');
    const name = document.createElement('span');
    name.textContent = o.name;
    name.title = o.name;
    const rank = document.createElement('span');
    rank.className = 'rank';
    rank.textContent = o.account ? o.rank : 'guest';
    li.append(name, rank);
    return li;
  }));
  renderChat($('lobby-chat'), session.lobbyChat);
}

function withRank(name: string): string {
  if (!name) return '—';
  const rank = session.rankOf(name);
  return rank ? `${name} (${rank})` : name;
}

function renderChat(list: HTMLElement, lines: ChatLine[]): void {
  if (list.childElementCount === lines.length && list.dataset.last === String(lines.length)) return;
  const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  list.replaceChildren(...lines.map((l) => {
    const li = document.createElement('li');
    if (l.system) {
      li.className = 'system';
      li.textContent = l.text;
    } else {
      const who = document.createElement('b');
      who.textContent = `${l.from}:`;
      li.append(who, l.text);
    }
    return li;
  }));
  list.dataset.last = String(lines.length);
  if (atBottom) list.scrollTop = list.scrollHeight;
}

function statusLine(): string {
  const g = session.game!;
  const stage = session.stage;
  const toMove = g.toMove === BLACK ? 'Black' : 'White';
  if (stage === 'over') return g.result ? 'The game is over.' : 'The game has ended.';
  if (stage === 'scoring') {
    const [b, w] = g.accepted;
    const who = g.mySide === BLACK ? b : g.mySide === WHITE ? w : false;
    return `Scoring: tap a group to mark it dead or alive, then Done${who ? ' (you accepted; waiting for your opponent)' : ''}. Resume goes back to play.`;
  }
  const moves = g.moves.length;
  const handicap = g.handicap ? ` · handicap ${g.handicap}` : '';
  const turn = stage === 'watching' ? `${toMove} to play` : g.toMove === g.mySide ? 'Your turn' : `${toMove} to play`;
  const away = g.opponentAway ? ' — your opponent is away' : '';
  return `${turn} · ${plural(moves, 'move')} · komi ${komiText(g.komi)}${handicap}${away}`;
}

function resultLine(): string {
  const g = session.game!;
  const r = g.result;
  if (!r) return '';
  const winner = r.winner === BLACK ? 'Black' : 'White';
  if (r.winner === 0) return r.reason === End.None ? 'No result.' : 'A draw.';
  const how = r.reason === End.Resign ? 'by resignation' : r.reason === End.Time ? 'on time'
    : r.reason === End.Score ? `by ${Math.abs(r.margin) / 10} points (${r.blackArea} to ${r.whiteArea}, komi ${komiText(g.komi)})` : '';
  return `${winner} wins ${how} — ${resultText(g)}`;
}

function renderCard(side: number): void {
  const g = session.game!;
  const card = $(side === BLACK ? 'card-black' : 'card-white');
  const name = side === BLACK ? g.blackName : g.whiteName;
  card.querySelector('.who')!.textContent = `${withRank(name)}${side === g.mySide ? ' (you)' : ''}`;
  card.querySelector('.caps')!.textContent = `${plural(g.board.prisoners[side], 'capture')}`;
  card.classList.toggle('to-move', g.toMove === side && (session.stage === 'playing' || session.stage === 'watching'));
  const clock = card.querySelector<HTMLElement>('.clock')!;
  const left = session.timeLeft(side);
  clock.textContent = left ? `${clockText(left.ms)}${left.byoyomi ? ` · ${plural(left.periods, 'period')}` : ''}` : '';
  clock.classList.toggle('low', !!left && left.ms < 10000);
}

function renderGame(): void {
  const g = session.game!;
  const stage = session.stage;
  const seated = g.mySide !== 0;
  renderCard(BLACK);
  renderCard(WHITE);
  $('game-status').textContent = statusLine();
  const result = $('result');
  result.hidden = !g.result;
  result.textContent = resultLine();
  $('pass').hidden = !seated || stage === 'over';
  $<HTMLButtonElement>('pass').disabled = stage !== 'playing' || g.toMove !== g.mySide;
  $('resign').hidden = !seated || stage === 'over';
  $('undo').hidden = !seated || stage !== 'playing';
  const last = g.moves.at(-1);
  $<HTMLButtonElement>('undo').disabled = g.undoAsked || !last || last.side !== g.mySide;
  $('undo-offer').hidden = !g.undoOffer;
  $('undo-text').textContent = `Your opponent asks to take back move ${g.undoOffer}.`;
  $('done').hidden = stage !== 'scoring' || !seated;
  $('resume').hidden = stage !== 'scoring' || !seated;
  $('leave').textContent = stage === 'watching' ? 'Stop watching' : 'Leave';
  $('numbers').setAttribute('aria-pressed', String(showNumbers));
  const ownership = stage === 'scoring' || (g.result && g.result.reason === End.Score) ? g.board.area(g.dead).owner : null;
  board.draw(g, {
    hover: touchPreview >= 0 ? touchPreview : hover,
    showNumbers,
    dark: document.documentElement.dataset.theme === 'dark',
    ownership,
  });
  renderChat($('table-chat'), session.tableChat);
}

// The clocks count down between the server's messages; the last ten seconds tick.
setInterval(() => {
  const g = session.game;
  if (!g || !g.clock || session.stage !== 'playing') return;
  renderCard(BLACK);
  renderCard(WHITE);
  const left = session.timeLeft(g.toMove);
  if (left && g.toMove === g.mySide && left.ms < 10000) {
    const second = Math.ceil(left.ms / 1000);
    if (second !== lastTick) {
      lastTick = second;
      play('tick');
    }
  }
}, 250);

// ---- input ----------------------------------------------------------------------------

function note(text: string): void {
  $('game-status').textContent = text;
}

function playAt(p: number): void {
  const g = session.game;
  if (!g || p < 0) return;
  if (session.stage === 'scoring') {
    session.toggleDead(p);
    return;
  }
  const x = p % g.size;
  const y = Math.floor(p / g.size);
  const refused = session.play(x, y);
  if (refused) note(`${pointName(x, y, g.size)}: ${refused === 'not your turn' ? 'it is not your turn' : `refused (${refused})`}`);
}

const canvas = board.canvas;
canvas.addEventListener('pointermove', (e) => {
  if (e.pointerType === 'touch') return;
  const p = session.game ? board.pointAt(e.offsetX, e.offsetY, session.game.size) : -1;
  if (p !== hover) {
    hover = p;
    scheduleRender();
  }
});
canvas.addEventListener('pointerleave', () => {
  hover = -1;
  scheduleRender();
});
canvas.addEventListener('pointerup', (e) => {
  const p = session.game ? board.pointAt(e.offsetX, e.offsetY, session.game.size) : -1;
  if (e.pointerType === 'touch' && session.stage === 'playing') {
    // A tap shows where the stone would go; a second tap on the same point plays it.
    if (p !== touchPreview) {
      touchPreview = p;
      scheduleRender();
      return;
    }
    touchPreview = -1;
  }
  playAt(p);
});
canvas.addEventListener('keydown', (e) => {
  const g = session.game;
  if (!g) return;
  const n = g.size;
  let p = hover < 0 ? Math.floor(n / 2) * (n + 1) : hover;
  const x = p % n;
  const y = Math.floor(p / n);
  if (e.key === 'ArrowLeft' && x > 0) p -= 1;
  else if (e.key === 'ArrowRight' && x < n - 1) p += 1;
  else if (e.key === 'ArrowUp' && y > 0) p -= n;
  else if (e.key === 'ArrowDown' && y < n - 1) p += n;
  else if (e.key === 'Enter' || e.key === ' ') playAt(p);
  else return;
  e.preventDefault();
  hover = p;
  scheduleRender();
});
document.addEventListener('keydown', (e) => {
  if ((e.target as HTMLElement).tagName === 'INPUT') return;
  if (e.key === 'n' || e.key === 'N') {
    showNumbers = !showNumbers;
    scheduleRender();
  } else if (e.key === 'm' || e.key === 'M') {
    $('mute').click();
  } else if ((e.key === 'p' || e.key === 'P') && session.stage === 'playing') {
    session.pass();
  }
});

$('connect-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const name = $<HTMLInputElement>('name').value.trim();
  const server = $<HTMLInputElement>('server').value.trim() || defaultServer();
  if (!name) return;
  localStorage.setItem('vexo.name', name);  // the name is remembered, never the password
  const password = $<HTMLInputElement>('password');
  session.connect(server, name, password.value, $<HTMLInputElement>('register').checked);
  password.value = '';
});
$('create-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const num = (id: string) => Number($<HTMLInputElement>(id).value) || 0;
  const periodS = num('period');
  session.create({
    size: num('size'), side: Number($<HTMLSelectElement>('colour').value), komi: Math.round(num('komi') * 2) * 5,
    mainTimeS: num('main-time') * 60, periodS, periods: periodS ? Math.max(1, num('periods')) : 0,
    handicap: Number($<HTMLSelectElement>('handicap').value) || 0,
  });
});
$<HTMLSelectElement>('handicap').onchange = () => {
  // A handicap game's komi is half a point unless the player sets another.
  $<HTMLInputElement>('komi').value = $<HTMLSelectElement>('handicap').value === '0' ? '7.5' : '0.5';
};
document.querySelectorAll<HTMLButtonElement>('[data-size]').forEach((b) => {
  b.onclick = () => ($<HTMLInputElement>('size').value = b.dataset.size!);
});
document.querySelectorAll<HTMLButtonElement>('[data-filter]').forEach((b) => {
  b.onclick = () => {
    filter = b.dataset.filter as typeof filter;
    document.querySelectorAll('[data-filter]').forEach((o) => o.setAttribute('aria-pressed', String(o === b)));
    scheduleRender();
  };
});
for (const [form, input, toTable] of [['lobby-say', 'lobby-text', false], ['table-say', 'table-text', true]] as const) {
  $(form).addEventListener('submit', (e) => {
    e.preventDefault();
    const field = $<HTMLInputElement>(input);
    const problem = session.say(field.value, toTable);
    if (!problem) field.value = '';
    else note(problem);
  });
}
$('pass').onclick = () => session.pass();
$('resign').onclick = async () => {
  if (await confirmAction('Resign this game? It counts as a loss.')) session.resign();
};
$('done').onclick = () => session.acceptScore();
$('undo').onclick = () => {
  const problem = session.requestUndo();
  if (problem) note(problem);
};
$('undo-yes').onclick = () => session.answerUndo(true);
$('undo-no').onclick = () => session.answerUndo(false);
$('resume').onclick = () => session.resume();
$('numbers').onclick = () => {
  showNumbers = !showNumbers;
  scheduleRender();
};
$('leave').onclick = async () => {
  const playing = session.stage === 'playing' || session.stage === 'scoring';
  if (playing && !(await confirmAction('Leave the game? It counts as a loss.'))) return;
  session.leave();
};
$('sgf').onclick = () => {
  const g = session.game;
  if (!g) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([toSgf(g)], { type: 'application/x-go-sgf' }));
  link.download = `vexo-${g.gameId}.sgf`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
};
$('mute').onclick = () => {
  setMuted(!isMuted());
  $('mute').textContent = isMuted() ? 'Sound off' : 'Sound on';
  $('mute').setAttribute('aria-pressed', String(isMuted()));
};
$('theme').onclick = () => {
  const root = document.documentElement;
  root.dataset.theme = root.dataset.theme === 'dark' ? 'light' : 'dark';
  localStorage.setItem('vexo.theme', root.dataset.theme);
  scheduleRender();
};
window.addEventListener('resize', scheduleRender);

// ---- start ----------------------------------------------------------------------------

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme =
  localStorage.getItem('vexo.theme') ?? (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light');
$<HTMLInputElement>('name').value = params.get('name') ?? localStorage.getItem('vexo.name') ?? '';
$<HTMLInputElement>('server').value = params.get('server') ?? defaultServer();
// The other nodes' doors of a cluster (ws:// or wss:// URLs, or host[:port] like the first):
// tried in turn when the connection breaks.
session.moreDoors = (params.get('servers') ?? '').split(',').filter((d) => d.trim() !== '');
if (params.get('mute') === '1') $('mute').click();
// A reload goes straight back in (and reclaims a seat kept in this tab).
if ($<HTMLInputElement>('name').value && (params.has('name') || sessionStorage.getItem('vexo.seat'))) {
  session.connect($<HTMLInputElement>('server').value, $<HTMLInputElement>('name').value);
}
render();
