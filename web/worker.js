// The page's batch runs, off the page's thread: a message {bytes, name} is
// read and tabled by the calculator's module, with {progress: [done, total]}
// messages between steps and one {result} at the end (or {error}).
import { loadLoamcalc } from "./loamcalc.js";

const calculator = loadLoamcalc();

self.onmessage = async ({ data }) => {
  try {
    const lc = await calculator;
    const result = lc.readBatch(new Uint8Array(data.bytes), data.name, (done, total) =>
      self.postMessage({ progress: [done, total] }),
    );
    self.postMessage({ result });
  } catch (e) {
    self.postMessage({ error: String(e) });
  }
};
