// The client's sounds, made in the browser with Web Audio (no recorded samples): a click
// for a stone, a rattle for a capture, a tick for the clock's last seconds and chimes for
// a game's start and end. Silent until the page has been touched (browsers ask for that)
// and while muted.

let context: AudioContext | null = null;
let muted = false;

export function setMuted(value: boolean): void {
  muted = value;
}

export function isMuted(): boolean {
  return muted;
}

function audio(): AudioContext | null {
  if (typeof AudioContext === 'undefined') return null;
  context ??= new AudioContext();
  return context.state === 'suspended' ? (void context.resume(), context) : context;
}

function tone(freq: number, start: number, length: number, gain: number, type: OscillatorType = 'sine'): void {
  const ctx = audio();
  if (!ctx) return;
  const t = ctx.currentTime + start;
  const osc = ctx.createOscillator();
  const amp = ctx.createGain();
  osc.type = type;
  osc.frequency.setValueAtTime(freq, t);
  amp.gain.setValueAtTime(gain, t);
  amp.gain.exponentialRampToValueAtTime(0.0001, t + length);
  osc.connect(amp).connect(ctx.destination);
  osc.start(t);
  osc.stop(t + length);
}

export function play(name: string): void {
  if (muted) return;
  switch (name) {
    case 'stone': return tone(1800, 0, 0.05, 0.25, 'triangle');
    case 'capture': return [0, 0.04, 0.08].forEach((d, i) => tone(1400 - i * 200, d, 0.05, 0.2, 'triangle'));
    case 'tick': return tone(1000, 0, 0.03, 0.15, 'square');
    case 'start': return [523, 659, 784].forEach((f, i) => tone(f, i * 0.12, 0.3, 0.15));
    case 'end': return [784, 659, 523].forEach((f, i) => tone(f, i * 0.14, 0.35, 0.15));
    case 'offer': return tone(880, 0, 0.2, 0.15);
    default: return;
  }
}
