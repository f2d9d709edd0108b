// The game record as SGF (FF[4]): size, komi, players, result and the moves.

import type { Game } from './session';
import { BLACK } from './rules';
import { End } from './protocol/types';

function escape(text: string): string {
  return text.replace(/([\]\\])/g, '\\$1');
}

function point(x: number, y: number): string {
  return String.fromCharCode(97 + x) + String.fromCharCode(97 + y);
}

export function resultText(g: Game): string {
  const r = g.result;
  if (!r) return '';
  if (r.winner === 0) return r.reason === End.None ? 'Void' : '0';
  const w = r.winner === BLACK ? 'B' : 'W';
  if (r.reason === End.Resign) return `${w}+R`;
  if (r.reason === End.Time) return `${w}+T`;
  if (r.reason === End.Score) return `${w}+${Math.abs(r.margin) / 10}`;
  return `${w}+`;
}

export function toSgf(g: Game): string {
  const head = [
    'FF[4]', 'GM[1]', 'CA[UTF-8]', `SZ[${g.size}]`, `KM[${g.komi / 10}]`,
    `PB[${escape(g.blackName)}]`, `PW[${escape(g.whiteName)}]`,
  ];
  const re = resultText(g);
  if (re) head.push(`RE[${re}]`);
  const moves = g.moves.map((m) => `;${m.side === BLACK ? 'B' : 'W'}[${m.pass ? '' : point(m.x, m.y)}]`);
  return `(;${head.join('')}${moves.join('')})\n`;
}
