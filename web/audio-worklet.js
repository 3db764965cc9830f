// Plays the samples the game renders from its sound queue, in the order they
// come; silence while none are waiting. A tap (for tests) sends back what was
// played, block by block.
'use strict';

const MOST_WAITING = 0.25;  // seconds; more means the page fell behind, so the oldest go

class QueuePlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.at = 0;  // position in chunks[0]
    this.waiting = 0;
    this.tap = false;
    this.port.onmessage = (m) => {
      if (m.data === 'flush') {
        this.chunks = [];
        this.at = 0;
        this.waiting = 0;
      } else if (m.data === 'tap') {
        this.tap = true;
      } else {
        this.chunks.push(m.data);
        this.waiting += m.data.length;
        while (this.waiting > MOST_WAITING * sampleRate && this.chunks.length > 1) {
          this.waiting -= this.chunks[0].length - this.at;
          this.chunks.shift();
          this.at = 0;
        }
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.at);
      out.set(chunk.subarray(this.at, this.at + n), i);
      i += n;
      this.at += n;
      this.waiting -= n;
      if (this.at === chunk.length) {
        this.chunks.shift();
        this.at = 0;
      }
    }
    out.fill(0, i);
    if (this.tap) this.port.postMessage({ frame: currentFrame, samples: out.slice() });
    return true;
  }
}

registerProcessor('queue-player', QueuePlayer);
