// Plays the samples the game renders from its sound queue, in the order they
// come; silence while none are waiting. A tap (for tests) sends back what was
// played, block by block.
'use strict';

const MOST_WAITING = 0.25;  // seconds; more means the page fell behind, so the oldest go

// The samples waiting to be played, as the chunks they came in.
class SampleQueue {
  constructor(most) {
    this.most = most;  // samples kept waiting at most
    this.chunks = [];
    this.at = 0;  // position in chunks[0]
    this.waiting = 0;
  }

  // Adds a chunk after the others. Past `most` the oldest whole chunks go,
  // never the one just come.
  push(samples) {
    this.chunks.push(samples);
    this.waiting += samples.length;
    while (this.waiting > this.most && this.chunks.length > 1) {
      this.waiting -= this.chunks[0].length - this.at;
      this.chunks.shift();
      this.at = 0;
    }
  }

  flush() {
    this.chunks = [];
    this.at = 0;
    this.waiting = 0;
  }

  // Fills `out` with the next samples, the rest with silence.
  fill(out) {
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
  }
}

if (typeof registerProcessor === 'function') {
  class QueuePlayer extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new SampleQueue(MOST_WAITING * sampleRate);
      this.tap = false;
      this.port.onmessage = (m) => {
        if (m.data === 'flush') this.queue.flush();
        else if (m.data === 'tap') this.tap = true;
        else this.queue.push(m.data);
      };
    }

    process(inputs, outputs) {
      const out = outputs[0][0];
      this.queue.fill(out);
      if (this.tap) this.port.postMessage({ frame: currentFrame, samples: out.slice() });
      return true;
    }
  }
  registerProcessor('queue-player', QueuePlayer);
} else {
  module.exports = { SampleQueue, MOST_WAITING };  // under node's test runner
}
