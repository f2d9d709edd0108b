// The fixed handicap points, as the server places the stones: the star points of the
// third line on 9 lines and of the fourth on 13 and 19; top right and bottom left first,
// then the other corners, the sides, and the centre for an odd count.

export const MIN_HANDICAP = 2;
export const MAX_HANDICAP = 9;

export function handicapPoints(size: number, stones: number): [number, number][] {
  if (stones < MIN_HANDICAP || stones > MAX_HANDICAP || ![9, 13, 19].includes(size)) return [];
  const e = size < 13 ? 2 : 3;
  const f = size - 1 - e;
  const c = Math.floor(size / 2);
  const corners: [number, number][] = [[f, e], [e, f], [e, e], [f, f]];
  const points = corners.slice(0, Math.min(stones, 4));
  if (stones >= 6) points.push([e, c], [f, c]);
  if (stones >= 8) points.push([c, e], [c, f]);
  if (stones % 2 === 1 && stones >= 5) points.push([c, c]);
  return points;
}
