// The rules of Go as the server judges them, so that the board can refuse a move at once
// with the server's reason: occupied points, suicide and the immediate retaking of a ko.
// Captures are decided group by group in the order in which the server's engine numbers
// its groups (a column-major scan of the board), because a move that takes several
// single stones at once is judged against the ko point as it changes within the move;
// the tests replay random games judged by the server's engine to hold this port to it.

export const EMPTY = 0;
export const WHITE = 1;
export const BLACK = 2;

export type Refusal = 'occupied' | 'suicide' | 'ko' | 'off the board';

export interface MoveResult {
  ok: boolean;
  /** Why the move is refused, when it is. */
  refusal?: Refusal;
  /** Points (x + y·n) of the stones taken, in the order they were taken. */
  captured: number[];
}

const NONE = -1;

export function opponent(side: number): number {
  return side === BLACK ? WHITE : BLACK;
}

/** One position: the stones, the ko point and the prisoners each side has taken. */
export class GoBoard {
  readonly size: number;
  cells: Uint8Array;
  private koPoint = NONE;
  /** Stones each side has taken: [unused, by white, by black], indexed by side. */
  prisoners = [0, 0, 0];

  constructor(size: number) {
    this.size = size;
    this.cells = new Uint8Array(size * size);
  }

  clone(): GoBoard {
    const b = new GoBoard(this.size);
    b.cells = this.cells.slice();
    b.koPoint = this.koPoint;
    b.prisoners = this.prisoners.slice();
    return b;
  }

  at(x: number, y: number): number {
    return this.cells[x + y * this.size];
  }

  /** Puts a stone without rules (handicap stones, a snapshot's position). */
  put(x: number, y: number, side: number): void {
    this.cells[x + y * this.size] = side;
  }

  /** Forgets the ko point (after a pass, or a position taken from a snapshot). */
  clearKo(): void {
    this.koPoint = NONE;
  }

  /** Plays side's stone at (x, y); a refused move changes nothing. */
  play(x: number, y: number, side: number): MoveResult {
    const n = this.size;
    if (x < 0 || y < 0 || x >= n || y >= n) return { ok: false, refusal: 'off the board', captured: [] };
    if (this.at(x, y) !== EMPTY) return { ok: false, refusal: 'occupied', captured: [] };
    const trial = this.clone();
    const result = trial.steps(x, y, side);
    if (result.ok) {
      this.cells = trial.cells;
      this.koPoint = trial.koPoint;
      this.prisoners = trial.prisoners;
    }
    return result;
  }

  /** Whether side may play at (x, y), and why not. */
  check(x: number, y: number, side: number): MoveResult {
    return this.clone().play(x, y, side);
  }

  private steps(x: number, y: number, side: number): MoveResult {
    const n = this.size;
    const played = x + y * n;
    this.cells[played] = side;
    let refusal: Refusal | undefined;
    let lastWasSingle = false;
    let captured = false;
    const taken: number[] = [];
    for (const group of this.groupsInEngineOrder()) {
      if (group.includes(played)) {
        if (this.liberties(group) === 0) refusal = 'suicide';
        continue;
      }
      if (this.cells[group[0]] === side || this.liberties(group) !== 0) continue;
      refusal = undefined;  // a capture makes room for the stone played
      captured = true;
      if (group.length === 1) {
        lastWasSingle = true;
        if (group[0] === this.koPoint) {
          refusal = 'ko';
          break;
        }
        this.take(group, side, taken);
        this.koPoint = played;
      } else {
        lastWasSingle = false;
        this.take(group, side, taken);
      }
    }
    if (refusal) return { ok: false, refusal, captured: [] };
    if (!captured || !lastWasSingle) this.koPoint = NONE;
    return { ok: true, captured: taken };
  }

  private take(group: number[], by: number, taken: number[]): void {
    for (const p of group) {
      this.cells[p] = EMPTY;
      taken.push(p);
    }
    this.prisoners[by] += group.length;
  }

  private liberties(group: number[]): number {
    const seen = new Set<number>();
    for (const p of group) for (const q of this.neighbours(p)) if (this.cells[q] === EMPTY) seen.add(q);
    return seen.size;
  }

  neighbours(p: number): number[] {
    const n = this.size;
    const x = p % n;
    const y = (p - x) / n;
    const out: number[] = [];
    if (y > 0) out.push(p - n);
    if (y + 1 < n) out.push(p + n);
    if (x > 0) out.push(p - 1);
    if (x + 1 < n) out.push(p + 1);
    return out;
  }

  /**
   * The groups of stones in the order of the engine's group records: the board is
   * scanned column by column (x outer, y inner); a stone joins the group above it, else
   * the one to its left (merging the left one into the one above when both touch), else
   * takes the lowest free record.
   */
  private groupsInEngineOrder(): number[][] {
    const n = this.size;
    const record = new Int32Array(n * n).fill(NONE);  // record of each stone
    const members: number[][] = [];  // by record; empty when free
    const firstFree = (): number => {
      const free = members.findIndex((m) => m.length === 0);
      if (free >= 0) return free;
      members.push([]);
      return members.length - 1;
    };
    for (let x = 0; x < n; x++) {
      for (let y = 0; y < n; y++) {
        const p = x + y * n;
        const s = this.cells[p];
        if (s === EMPTY) continue;
        let g = NONE;
        if (y > 0 && this.cells[p - n] === s) g = record[p - n];
        if (x > 0 && this.cells[p - 1] === s) {
          const left = record[p - 1];
          if (g === NONE) g = left;
          else if (left !== g) {
            for (const q of members[left]) record[q] = g;
            members[g].push(...members[left]);
            members[left] = [];
          }
        }
        if (g === NONE) g = firstFree();
        members[g].push(p);
        record[p] = g;
      }
    }
    return members.filter((m) => m.length > 0);
  }

  /**
   * Each side's area with the stones in `dead` taken off first: its stones and the empty
   * regions that touch its stones alone. Indexed by side; [unused, white, black].
   */
  area(dead: ReadonlySet<number> = new Set()): { points: number[]; owner: Uint8Array } {
    const cells = this.cells.slice();
    for (const p of dead) cells[p] = EMPTY;
    const owner = new Uint8Array(cells.length);
    const seen = new Uint8Array(cells.length);
    for (let p = 0; p < cells.length; p++) {
      if (cells[p] !== EMPTY) {
        owner[p] = cells[p];
        continue;
      }
      if (seen[p]) continue;
      const region: number[] = [];
      const stack = [p];
      let borders = 0;  // bit 1 white, bit 2 black
      seen[p] = 1;
      while (stack.length) {
        const q = stack.pop()!;
        region.push(q);
        for (const r of this.neighbours(q)) {
          if (cells[r] !== EMPTY) borders |= cells[r];
          else if (!seen[r]) {
            seen[r] = 1;
            stack.push(r);
          }
        }
      }
      const side = borders === WHITE || borders === BLACK ? borders : EMPTY;
      for (const q of region) owner[q] = side;
    }
    const points = [0, 0, 0];
    for (const o of owner) points[o]++;
    return { points, owner };
  }

  /** The points of the group of stones at p (empty for an empty point). */
  groupAt(p: number): number[] {
    const side = this.cells[p];
    if (side === EMPTY) return [];
    const out = [p];
    const seen = new Set(out);
    for (let i = 0; i < out.length; i++) {
      for (const q of this.neighbours(out[i])) {
        if (this.cells[q] === side && !seen.has(q)) {
          seen.add(q);
          out.push(q);
        }
      }
    }
    return out;
  }
}
