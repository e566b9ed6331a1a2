// The calculator in the browser: the WebAssembly module built from the
// console program's sources (loamcalc_wasm.js and .wasm beside this file),
// wrapped for the page and its worker. Everything it needs is in the build;
// it fetches nothing but the module's own .wasm file.
//
//   const lc = await loadLoamcalc();
//   lc.estimate({sand: "40", clay: "20", bd: "1.4", cf: "5", oc: "1"}, {sand: "%", ...});
//   lc.textureClass(40, 20);                       // "loam"
//   lc.readBatch(bytes, "soil.txt", (done, total) => ...);
import createLoamcalcModule from "./loamcalc_wasm.js";

export const INPUTS = ["sand", "clay", "bd", "cf", "oc"];
export const RESULTS = ["dul", "ll", "pesw", "ksat"];

export async function loadLoamcalc() {
  const m = await createLoamcalcModule();
  const outcomes = m.outcomeList();
  const textures = m.textureTable();
  // Each input's units with their powers of ten: [{input, unit, power,
  // model}], model marking the model's own unit.
  const units = m.unitTable();

  // The power of ten of a unit of an input; the model's unit when none is given.
  function power(input, unit) {
    if (unit === undefined) return 0;
    const entry = units.find((u) => u.input === input && u.unit === unit);
    if (!entry) throw new RangeError(`unknown unit ${unit} for ${input}`);
    return entry.power;
  }

  return {
    outcomes,
    textures,
    units,

    // One sample from the texts of its five inputs, each in its unit (the
    // model's when not given); with organicMatter, the last text is organic
    // matter, made organic carbon as OC = OM / 1.724. Gives {problems} (input -> the calculator's
    // words) when an input cannot be read; otherwise {inputs, outcome,
    // outcomeName, consoleWords, words, fields, values, texture}: fields are
    // the four results as the console prints them (F5.3, F5.3, F5.3, F5.0),
    // consoleWords the console's reject line or "DUL cannot be" line where it
    // prints one, words those or else the outcome's meaning ("" when accepted).
    estimate(texts, unitsByInput = {}, { organicMatter = false } = {}) {
      const result = m.estimateTexts(
        INPUTS.map((k) => String(texts[k] ?? "")),
        INPUTS.map((k) => power(k === "oc" && organicMatter ? "om" : k, unitsByInput[k])),
        organicMatter,
      );
      if (result.outcome !== undefined) {
        const outcome = outcomes[result.outcome];
        result.words = result.consoleWords ?? (result.outcome === 0 ? "" : outcome.meaning ?? outcome.name);
      }
      return result;
    },

    // The texture class of sand and clay in % (null where none).
    textureClass(sand, clay) {
      return m.textureName(sand, clay);
    },

    // A batch file's bytes read and tabled as the batch run does: {table
    // (loamcalc.out's text), csv, samples, diagnostic, line}. progress(done,
    // total) is called between steps of `step` records.
    readBatch(bytes, name, progress = () => {}, step = 5000) {
      const run = new m.BatchRun(bytes, name);
      try {
        while (run.step(step)) progress(run.consumed(), run.total());
        progress(run.total(), run.total());
        return {
          table: run.table(),
          csv: run.csv(),
          samples: run.samples(),
          diagnostic: run.diagnostic(),
          line: run.line(),
        };
      } finally {
        run.delete();
      }
    },
  };
}
