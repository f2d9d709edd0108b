// The frame of one protocol message: a 36-byte header, the payload, zero fill to a
// multiple of 56 bytes, then the 56-byte terminator. Over the WebSocket door each binary
// message holds exactly one such frame, as a TCP peer would send it.

export const HEADER_SIZE = 36;
export const CHUNK_SIZE = 56;
export const SENDER_SIZE = 21;
/** The largest payload this client accepts from the server (the server's own limit). */
export const MAX_PAYLOAD = 1 << 20;

/** 55 55 AB CD EF AB CD EF six times, then 01 23 45 67 89 FF 55 55. */
export const TERMINATOR: Uint8Array = (() => {
  const t = new Uint8Array(CHUNK_SIZE);
  const block = [0x55, 0x55, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef];
  for (let i = 0; i < 6; i++) t.set(block, i * 8);
  t.set([0x01, 0x23, 0x45, 0x67, 0x89, 0xff, 0x55, 0x55], 48);
  return t;
})();

export interface Frame {
  type: number;
  payload: Uint8Array;
  sequence: number;
}

/** Bytes of the frame of a payload of `length` bytes. */
export function frameSize(length: number): number {
  return Math.ceil((HEADER_SIZE + length) / CHUNK_SIZE) * CHUNK_SIZE + CHUNK_SIZE;
}

function isTerminator(bytes: Uint8Array, at: number): boolean {
  for (let i = 0; i < CHUNK_SIZE; i++) if (bytes[at + i] !== TERMINATOR[i]) return false;
  return true;
}

/**
 * The frame of a message, or null when a payload chunk on a 56-byte boundary equals the
 * terminator (a receiver would end the frame there), as the library's sender refuses too.
 */
export function encodeFrame(type: number, payload: Uint8Array, sequence = 0, sender = ''): Uint8Array | null {
  const out = new Uint8Array(frameSize(payload.length));
  const senderBytes = new TextEncoder().encode(sender).subarray(0, SENDER_SIZE);
  out.set(senderBytes, 0);
  const view = new DataView(out.buffer);
  view.setUint32(24, type >>> 0, true);
  view.setUint32(28, payload.length, true);
  view.setUint32(32, sequence >>> 0, true);
  out.set(payload, HEADER_SIZE);
  const body = out.length - CHUNK_SIZE;
  for (let at = CHUNK_SIZE; at < body; at += CHUNK_SIZE) if (isTerminator(out, at)) return null;
  out.set(TERMINATOR, body);
  return out;
}

/**
 * Reads one whole frame (a WebSocket message). Null for anything else: short, not a
 * multiple of 56, an announced payload beyond the limit or the frame, or no terminator
 * where it belongs. A terminator met early ends the payload there, the rest read as
 * zeros, as a TCP receiver reads it.
 */
export function decodeFrame(bytes: Uint8Array): Frame | null {
  if (bytes.length < 2 * CHUNK_SIZE || bytes.length % CHUNK_SIZE !== 0) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const type = view.getUint32(24, true);
  const length = view.getUint32(28, true);
  const sequence = view.getUint32(32, true);
  if (length > MAX_PAYLOAD || frameSize(length) !== bytes.length) return null;
  if (!isTerminator(bytes, bytes.length - CHUNK_SIZE)) return null;
  const payload = new Uint8Array(length);
  payload.set(bytes.subarray(HEADER_SIZE, Math.min(CHUNK_SIZE, HEADER_SIZE + length)));
  for (let at = CHUNK_SIZE; at < bytes.length - CHUNK_SIZE; at += CHUNK_SIZE) {
    if (isTerminator(bytes, at)) break;
    const from = at - HEADER_SIZE;
    if (from >= length) break;
    payload.set(bytes.subarray(at, at + Math.min(CHUNK_SIZE, length - from)), from);
  }
  return { type, payload, sequence };
}
