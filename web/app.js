// The page: the form of one sample, estimated as the user types, with its
// point on the texture triangle; and batch files, read and tabled by the
// worker, shown and offered for download as loamcalc.out and as CSV.
import { loadLoamcalc, INPUTS, RESULTS } from "./loamcalc.js";
import { drawTriangle } from "./triangle.js";

const $ = (id) => document.getElementById(id);
// At most this many lines of a batch's table are shown; the downloads hold all.
const SHOWN_LINES = 2000;

function unitChoices(lc) {
  for (const input of INPUTS) {
    const units = lc.units.filter((u) => u.input === input);
    if (units.length === 0) continue;
    const field = document.querySelector(`.field[data-input="${input}"]`);
    const shown = field.querySelector(".unit");
    const label = document.createElement("label");
    label.htmlFor = `${input}-unit`;
    label.className = "visually-hidden";
    label.textContent = `${field.querySelector("label").textContent} unit`;
    const select = document.createElement("select");
    select.id = `${input}-unit`;
    select.name = `${input}-unit`;
    for (const u of units) select.append(new Option(u.unit, u.unit, u.model, u.model));
    shown.replaceWith(label, select);
  }
  // Organic carbon may be given as organic matter.
  const oc = document.querySelector('.field[data-input="oc"]');
  const label = document.createElement("label");
  label.htmlFor = "oc-quantity";
  label.className = "visually-hidden";
  label.textContent = "Organic carbon given as";
  const quantity = document.createElement("select");
  quantity.id = "oc-quantity";
  quantity.append(new Option("as OC", "oc", true, true), new Option("as OM (OC = OM / 1.724)", "om"));
  oc.querySelector("select").after(label, quantity);
}

function sampleForm(lc, showPoint) {
  const update = () => {
    const texts = {}, units = {};
    for (const input of INPUTS) {
      texts[input] = $(input).value;
      const select = $(`${input}-unit`);
      if (select) units[input] = select.value;
    }
    const organicMatter = $("oc-quantity")?.value === "om";
    const r = lc.estimate(texts, units, { organicMatter });
    for (const input of INPUTS) {
      const problem = r.problems[input] ?? "";
      $(`${input}-problem`).textContent = problem;
      $(input).setAttribute("aria-invalid", problem ? "true" : "false");
    }
    for (const k of RESULTS) $(k).value = r.fields ? r.fields[k].trim() : "–";
    const outcome = $("outcome");
    outcome.textContent = r.words ?? "";
    outcome.classList.toggle("rejected", r.outcome !== undefined && r.outcome !== 0);
    $("texture").value = r.texture ?? "–";
    showPoint(r.inputs ? r.inputs.sand : null, r.inputs ? r.inputs.clay : null);
  };
  $("sample-form").addEventListener("input", update);
  $("sample-form").addEventListener("change", update);
  $("sample-form").addEventListener("submit", (e) => e.preventDefault());
  update();
}

function batchFiles() {
  const worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
  const links = { out: $("download-out"), csv: $("download-csv") };
  let busy = false;

  const offer = (link, text, type) => {
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([text], { type }));
  };

  worker.onmessage = ({ data }) => {
    if (data.progress) {
      const [done, total] = data.progress;
      $("batch-progress").value = total ? done / total : 1;
      return;
    }
    busy = false;
    if (data.error) {
      $("batch-diagnostic").textContent = data.error;
      $("batch-status").textContent = "";
      return;
    }
    const r = data.result;
    $("batch-progress").value = 1;
    $("batch-diagnostic").textContent = r.diagnostic ? `${r.diagnostic}\n(line ${r.line})` : "";
    const lines = r.table.split("\r\n");
    lines.pop();
    const more = lines.length > SHOWN_LINES ? `\n… ${lines.length - SHOWN_LINES} more lines in the download` : "";
    $("batch-table").textContent = lines.slice(0, SHOWN_LINES).join("\n") + more;
    $("batch-status").textContent =
      `${r.samples} sample${r.samples === 1 ? "" : "s"} read` +
      (r.diagnostic ? "; the calculator stops here, as the table shows" : "") + ".";
    offer(links.out, r.table, "text/plain");
    offer(links.csv, r.csv, "text/csv");
    $("downloads").hidden = false;
  };

  const run = async (file) => {
    if (!file || busy) return;
    busy = true;
    $("batch-status").textContent = `Reading ${file.name}…`;
    $("batch-diagnostic").textContent = "";
    $("batch-table").textContent = "";
    $("downloads").hidden = true;
    $("batch-progress").value = 0;
    const bytes = await file.arrayBuffer();
    worker.postMessage({ bytes, name: file.name }, [bytes]);
  };

  $("batch-file").addEventListener("change", (e) => run(e.target.files[0]));
  const zone = $("drop-zone");
  zone.addEventListener("dragover", (e) => {
    e.preventDefault();
    zone.classList.add("over");
  });
  zone.addEventListener("dragleave", () => zone.classList.remove("over"));
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    zone.classList.remove("over");
    run(e.dataTransfer.files[0]);
  });
}

const lc = await loadLoamcalc();
unitChoices(lc);
const showPoint = drawTriangle($("triangle"), lc.textures);
sampleForm(lc, showPoint);
batchFiles();
document.body.dataset.ready = "true";
