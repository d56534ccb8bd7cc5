// Plays the chunks the program posts, in order, and says which stream frame it plays when, so
// the page knows what is heard. An empty queue once playing has begun is an underrun: silence,
// counted. (Before the first chunk arrives through the port there is nothing to run short of.)
class Kelvas5Output extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // [left, right] Float32Arrays
    this.offset = 0;    // frames of chunks[0] already played
    this.played = 0;    // stream frames played
    this.underruns = 0;
    this.quanta = 0;
    this.ended = false;
    this.port.onmessage = (event) => {
      if (event.data === 'end') this.ended = true;
      else this.chunks.push(event.data);
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const startFrame = currentFrame;
    const startPlayed = this.played;
    let done = 0;
    while (done < left.length && this.chunks.length > 0) {
      const [l, r] = this.chunks[0];
      const n = Math.min(left.length - done, l.length - this.offset);
      left.set(l.subarray(this.offset, this.offset + n), done);
      right.set(r.subarray(this.offset, this.offset + n), done);
      done += n;
      this.offset += n;
      if (this.offset === l.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    this.played += done;
    const short = done < left.length;
    if (short) {
      left.fill(0, done);
      right.fill(0, done);
      if (!this.ended && this.played > done) this.underruns++;
    }
    // A report every other quantum (5.8 ms) and at once after a gap: the page maps the stream
    // onto the context's clock with it and tops the queue up on it.
    if (short || ++this.quanta % 2 === 0) {
      this.port.postMessage({ played: startPlayed, at: startFrame, underruns: this.underruns });
    }
    return !this.ended || this.chunks.length > 0;
  }
}

registerProcessor('kelvas5-output', Kelvas5Output);
