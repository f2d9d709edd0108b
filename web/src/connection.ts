// One connection to the server's WebSocket door: each protocol message travels as one
// binary WebSocket message holding its whole frame. Messages that arrive are handed to
// the listener in order; a frame that cannot be read closes the connection.

import { decodeFrame, encodeFrame } from './protocol/frame';

export type MessageListener = (type: number, payload: Uint8Array) => void;
export type StateListener = (state: 'open' | 'closed', reason: string) => void;

export class Connection {
  private socket: WebSocket | null = null;
  private sequence = 0;

  constructor(private readonly onMessage: MessageListener, private readonly onState: StateListener) {}

  /** Opens a connection to url (ws:// or wss://). */
  open(url: string): void {
    this.close();
    const socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => this.onState('open', '');
    socket.onclose = (e) => {
      if (this.socket === socket) {
        this.socket = null;
        this.onState('closed', e.reason || (e.code === 1006 ? 'the connection was lost' : `closed (${e.code})`));
      }
    };
    socket.onmessage = (e) => {
      if (!(e.data instanceof ArrayBuffer)) return;  // the protocol has binary messages only
      const frame = decodeFrame(new Uint8Array(e.data));
      if (!frame) {
        socket.close(1002, 'unreadable frame');
        return;
      }
      this.onMessage(frame.type, frame.payload);
    };
    this.socket = socket;
  }

  get isOpen(): boolean {
    return this.socket?.readyState === WebSocket.OPEN;
  }

  /** Sends one message; false when not connected or the frame cannot be built. */
  send(type: number, payload: Uint8Array): boolean {
    if (!this.isOpen) return false;
    const frame = encodeFrame(type, payload, ++this.sequence);
    if (!frame) return false;
    this.socket!.send(frame);
    return true;
  }

  close(): void {
    const s = this.socket;
    this.socket = null;
    s?.close(1000, 'bye');
  }
}
