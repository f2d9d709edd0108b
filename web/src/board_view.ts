// The board on a canvas: wood, grid, star points, coordinates, stones with a little
// shading, the last move's mark, move numbers, the hover ghost, and while scoring the
// dead stones and each side's area. Drawn at the device's pixel ratio, so it stays crisp.

import type { Game } from './session';
import { BLACK, WHITE } from './rules';

const LETTERS = 'ABCDEFGHJKLMNOPQRSTUVWXYZ';

export function pointName(x: number, y: number, size: number): string {
  return `${LETTERS[x]}${size - y}`;
}

/** The star points of the usual boards. */
export function starPoints(size: number): number[][] {
  if (size < 7) return [];
  const edge = size >= 13 ? 3 : 2;
  const far = size - 1 - edge;
  const mid = (size - 1) / 2;
  const pts = [[edge, edge], [edge, far], [far, edge], [far, far]];
  if (size % 2 === 1 && size >= 9) pts.push([mid, mid]);
  if (size % 2 === 1 && size >= 15) pts.push([edge, mid], [far, mid], [mid, edge], [mid, far]);
  return pts;
}

export interface BoardLook {
  hover: number;  // a point, or -1
  showNumbers: boolean;
  dark: boolean;
  ownership: Uint8Array | null;  // while scoring: the owner of each point
}

export class BoardView {
  private cell = 0;
  private origin = 0;

  constructor(readonly canvas: HTMLCanvasElement) {}

  /** The point of a board of `size` lines under a position in CSS pixels, or -1. */
  pointAt(cssX: number, cssY: number, size: number): number {
    // From the canvas's size now, not the last drawing's: a click may come before it.
    const cell = Math.floor(Math.min(this.canvas.clientWidth, this.canvas.clientHeight || this.canvas.clientWidth)) / (size + 1);
    if (!cell) return -1;
    const x = Math.round(cssX / cell - 1);
    const y = Math.round(cssY / cell - 1);
    if (x < 0 || y < 0 || x >= size || y >= size) return -1;
    return x + y * size;
  }

  draw(game: Game, look: BoardLook): void {
    const canvas = this.canvas;
    const css = Math.max(120, Math.floor(Math.min(canvas.clientWidth, canvas.clientHeight || canvas.clientWidth)));
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(css * ratio)) {
      canvas.width = Math.round(css * ratio);
      canvas.height = Math.round(css * ratio);
    }
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const n = game.size;
    this.cell = css / (n + 1);
    this.origin = this.cell;
    this.wood(ctx, css, look.dark);
    this.grid(ctx, n, look.dark);
    if (look.ownership) this.area(ctx, look.ownership, n);
    const last = [...game.moves].reverse().find((m) => !m.pass);
    const numbers = look.showNumbers ? this.moveNumbers(game) : null;
    for (let p = 0; p < n * n; p++) {
      const side = game.board.cells[p];
      if (!side) continue;
      const dead = game.dead.has(p);
      this.stone(ctx, p % n, Math.floor(p / n), side, dead ? 0.45 : 1);
      const label = numbers?.get(p);
      if (label) this.label(ctx, p % n, Math.floor(p / n), String(label), side);
    }
    if (last && !numbers && game.board.at(last.x, last.y) === last.side) this.lastMark(ctx, last.x, last.y, last.side);
    if (look.hover >= 0 && game.board.cells[look.hover] === 0 && game.mySide) {
      this.stone(ctx, look.hover % n, Math.floor(look.hover / n), game.mySide, 0.4);
    }
  }

  private px(i: number): number {
    return this.origin + i * this.cell;
  }

  private wood(ctx: CanvasRenderingContext2D, css: number, dark: boolean): void {
    const g = ctx.createLinearGradient(0, 0, css, css);
    g.addColorStop(0, dark ? '#a8844e' : '#e3bd72');
    g.addColorStop(1, dark ? '#8c6a3c' : '#d4a95c');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, css, css);
  }

  private grid(ctx: CanvasRenderingContext2D, n: number, dark: boolean): void {
    ctx.strokeStyle = dark ? '#2a2116' : '#3b2f1e';
    ctx.lineWidth = Math.max(1, this.cell / 28);
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
      ctx.moveTo(this.px(0), this.px(i));
      ctx.lineTo(this.px(n - 1), this.px(i));
      ctx.moveTo(this.px(i), this.px(0));
      ctx.lineTo(this.px(i), this.px(n - 1));
    }
    ctx.stroke();
    ctx.fillStyle = ctx.strokeStyle;
    for (const [x, y] of starPoints(n)) {
      ctx.beginPath();
      ctx.arc(this.px(x), this.px(y), Math.max(2, this.cell / 9), 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.font = `${Math.max(9, this.cell * 0.34)}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    const edge = this.cell * 0.32;
    for (let i = 0; i < n; i++) {
      ctx.fillText(LETTERS[i], this.px(i), edge);
      ctx.fillText(LETTERS[i], this.px(i), this.px(n - 1) + this.cell - edge);
      ctx.fillText(String(n - i), edge, this.px(i));
      ctx.fillText(String(n - i), this.px(n - 1) + this.cell - edge, this.px(i));
    }
  }

  private stone(ctx: CanvasRenderingContext2D, x: number, y: number, side: number, alpha: number): void {
    const cx = this.px(x);
    const cy = this.px(y);
    const r = this.cell * 0.47;
    ctx.save();
    ctx.globalAlpha = alpha;
    if (alpha === 1) {
      ctx.shadowColor = 'rgba(0,0,0,0.35)';
      ctx.shadowBlur = r * 0.25;
      ctx.shadowOffsetX = r * 0.08;
      ctx.shadowOffsetY = r * 0.12;
    }
    const g = ctx.createRadialGradient(cx - r * 0.35, cy - r * 0.35, r * 0.1, cx, cy, r);
    if (side === BLACK) {
      g.addColorStop(0, '#666');
      g.addColorStop(1, '#0b0b0b');
    } else {
      g.addColorStop(0, '#ffffff');
      g.addColorStop(1, '#cfcfc8');
    }
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, 2 * Math.PI);
    ctx.fill();
    ctx.restore();
  }

  private lastMark(ctx: CanvasRenderingContext2D, x: number, y: number, side: number): void {
    ctx.strokeStyle = side === BLACK ? '#f4f4f4' : '#111';
    ctx.lineWidth = Math.max(1.5, this.cell / 16);
    ctx.beginPath();
    ctx.arc(this.px(x), this.px(y), this.cell * 0.22, 0, 2 * Math.PI);
    ctx.stroke();
  }

  private label(ctx: CanvasRenderingContext2D, x: number, y: number, text: string, side: number): void {
    ctx.fillStyle = side === WHITE ? '#111' : '#f4f4f4';
    ctx.font = `600 ${this.cell * (text.length > 2 ? 0.32 : 0.4)}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(text, this.px(x), this.px(y) + 1);
  }

  private area(ctx: CanvasRenderingContext2D, owner: Uint8Array, n: number): void {
    const s = this.cell * 0.36;
    for (let p = 0; p < n * n; p++) {
      if (!owner[p]) continue;
      ctx.fillStyle = owner[p] === BLACK ? 'rgba(10,10,10,0.75)' : 'rgba(250,250,250,0.85)';
      ctx.fillRect(this.px(p % n) - s / 2, this.px(Math.floor(p / n)) - s / 2, s, s);
    }
  }

  /** The number of the move that put each stone on the board now. */
  private moveNumbers(game: Game): Map<number, number> {
    const out = new Map<number, number>();
    game.moves.forEach((m, i) => {
      if (!m.pass) out.set(m.x + m.y * game.size, i + 1);
    });
    for (const p of [...out.keys()]) if (!game.board.cells[p]) out.delete(p);
    return out;
  }
}
