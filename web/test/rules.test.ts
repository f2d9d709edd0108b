// The web client's rules against the server's engine: random games whose every attempt
// the C++ engine judged (tests/web/web_fixtures.cpp) are replayed move by move.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { BLACK, GoBoard, WHITE } from '../src/rules';

const fixtures = JSON.parse(readFileSync(new URL('./fixtures/rules.json', import.meta.url), 'utf8'));

// A position from rows of ". X O" (X black), top row first.
function board(rows: string[]): GoBoard {
  const b = new GoBoard(rows.length);
  rows.forEach((row, y) => [...row.replace(/ /g, '')].forEach((c, x) => {
    if (c === 'X') b.put(x, y, BLACK);
    if (c === 'O') b.put(x, y, WHITE);
  }));
  return b;
}

describe('rules', () => {
  it.each<[number, number]>(fixtures.games.map((g: { size: number }, i: number) => [g.size, i]))('agree with the engine on %i lines (game %i)', (_, i) => {
    const game = fixtures.games[i];
    const b = new GoBoard(game.size);
    for (const [x, y, side, accepted, taken] of game.attempts) {
      const r = b.play(x, y, side);
      expect([x, y, side, r.ok ? 1 : 0, [...r.captured].sort((p, q) => p - q)]).toEqual([x, y, side, accepted, taken]);
    }
  });
  it('names the reason of a refusal', () => {
    const b = board([
      '. X O .',
      'X O . O',
      '. X O .',
      '. . . .',
    ]);
    expect(b.check(1, 0, WHITE).refusal).toBe('occupied');
    expect(b.check(3, 0, BLACK).refusal).toBe('suicide');
    expect(b.play(2, 1, BLACK).captured).toEqual([1 + 1 * 4]);  // black takes the ko
    expect(b.check(1, 1, WHITE).refusal).toBe('ko');  // white may not take back at once
    expect(b.check(9, 0, WHITE).refusal).toBe('off the board');
  });
  it('counts area with dead stones taken off', () => {
    const b = board([
      '. X O .',
      '. X O .',
      '. X O O',
      'X X O .',
    ]);
    expect(b.area().points.slice(1)).toEqual([8, 8]);  // white 6 stones + 2 points; black 6 + 2
    const dead = new Set(b.groupAt(2));
    expect(b.area(dead).points.slice(1)).toEqual([0, 16]);
  });
});
