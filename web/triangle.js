// The texture triangle as SVG, drawn as the Python package's triangle draws
// it: the twelve classes' outlines derived from the bounds that classify (the
// module's texture table), by cutting the triangle with each bound's
// half-plane; the classes' names at the mean of the corners of their largest
// part, or at the places the Python picture sets by hand; ticks every 10 %;
// and the sample as a point.
const SVG = "http://www.w3.org/2000/svg";
const HEIGHT = Math.sqrt(3) / 2;
// The whole triangle in (sand, clay): all sand, all clay, all silt.
const TRIANGLE = [[100, 0], [0, 100], [0, 0]];
// Names placed by hand, (sand, clay, angle), as in python/loamcalc/triangle.py.
const LABEL_PLACES = {
  sand: [92, 2, 0],
  "loamy sand": [81, 6, -34],
  "sandy loam": [62, 9, 0],
  silt: [8, 5, 0],
};

// Where a texture lies in the picture: all sand at the left, all silt at the
// right, all clay at the top (SVG's y grows downwards).
export function toPlane(sand, clay) {
  return [100 - sand - clay / 2, -clay * HEIGHT];
}

// A bound as (a, b, c) with a sand + b clay + c >= 0; a strict bound draws as the closed one.
function halfPlane([onSand, onClay, onSilt, comparison, limit]) {
  const a = onSand - onSilt, b = onClay - onSilt, c = 100 * onSilt - limit;
  return comparison.startsWith(">") ? [a, b, c] : [-a, -b, -c];
}

// The part of a convex polygon where the half-plane holds.
function cut(polygon, [a, b, c]) {
  const inside = polygon.map(([s, k]) => a * s + b * k + c);
  const kept = [];
  polygon.forEach((point, i) => {
    const j = (i + 1) % polygon.length, after = polygon[j];
    if (inside[i] >= 0) kept.push(point);
    if ((inside[i] >= 0) !== (inside[j] >= 0)) {
      const t = inside[i] / (inside[i] - inside[j]);
      kept.push([point[0] + t * (after[0] - point[0]), point[1] + t * (after[1] - point[1])]);
    }
  });
  return kept;
}

// Each class's name and its convex parts, as lists of (sand, clay) corners.
export function classOutlines(textures) {
  return textures.names.map((name, code) => {
    const parts = textures.parts
      .filter((p) => p.texture === code)
      .map((p) => p.bounds.map(halfPlane).reduce(cut, TRIANGLE))
      .filter((polygon) => polygon.length >= 3);
    return [name, parts];
  });
}

// The stretch (t0, t1) of a segment that a collinear segment covers, or null.
function covered([[s0, c0], [s1, c1]], other) {
  const ds = s1 - s0, dc = c1 - c0, length2 = ds * ds + dc * dc;
  const ts = [];
  for (const [s, c] of other) {
    if (Math.abs(ds * (c - c0) - dc * (s - s0)) > 1e-9 * length2) return null;
    ts.push(((s - s0) * ds + (c - c0) * dc) / length2);
  }
  const t0 = Math.max(0, Math.min(...ts)), t1 = Math.min(1, Math.max(...ts));
  return t1 > t0 ? [t0, t1] : null;
}

function along([[s0, c0], [s1, c1]], t) {
  return [s0 + t * (s1 - s0), c0 + t * (c1 - c0)];
}

// Each class's outline as segments: its parts' edges, less where two parts meet.
function classBoundaries(outlines) {
  return outlines.map(([name, parts]) => {
    const edges = parts.map((p) => p.map((point, i) => [point, p[(i + 1) % p.length]]));
    const segments = [];
    edges.forEach((own, k) => {
      const others = edges.filter((_, j) => j !== k).flat();
      for (const edge of own) {
        const spans = others.map((o) => covered(edge, o)).filter(Boolean);
        spans.sort((x, y) => x[0] - y[0] || x[1] - y[1]);
        let t = 0;
        for (const [t0, t1] of [...spans, [1, 1]]) {
          if (t0 > t + 1e-12) segments.push([along(edge, t), along(edge, t0)]);
          t = Math.max(t, t1);
        }
      }
    });
    return [name, segments];
  });
}

function area(p) {
  let sum = 0;
  p.forEach((a, i) => {
    const b = p[(i + 1) % p.length];
    sum += a[0] * b[1] - b[0] * a[1];
  });
  return Math.abs(sum) / 2;
}

function labelPlace(name, parts) {
  if (name in LABEL_PLACES) return LABEL_PLACES[name];
  const largest = parts.reduce((a, b) => (area(b) > area(a) ? b : a));
  const mean = (i) => largest.reduce((sum, p) => sum + p[i], 0) / largest.length;
  return [mean(0), mean(1), 0];
}

function element(name, attributes, text) {
  const e = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function line(group, from, to, cls) {
  const [x1, y1] = toPlane(...from), [x2, y2] = toPlane(...to);
  group.append(element("line", { x1, y1, x2, y2, class: cls }));
}

function text(group, [x, y], content, attributes = {}) {
  group.append(element("text", { x, y, ...attributes }, content));
}

// Draws the triangle into the svg element; returns a function that puts the
// sample's point at (sand, clay) in %, or hides it for null.
export function drawTriangle(svg, textures) {
  svg.setAttribute("viewBox", "-16 -94 130 110");
  const outlines = classOutlines(textures);
  const grid = element("g", { class: "grid" });
  for (let v = 10; v < 100; v += 10) {
    line(grid, [100 - v, v], [0, v], "grid");
    line(grid, [0, 100 - v], [100 - v, 0], "grid");
    line(grid, [v, 0], [v, 100 - v], "grid");
  }
  const classes = element("g", { class: "classes" });
  for (const [, segments] of classBoundaries(outlines)) {
    for (const [from, to] of segments) line(classes, from, to, "outline");
  }
  const names = element("g", { class: "names" });
  for (const [name, parts] of outlines) {
    const [sand, clay, angle] = labelPlace(name, parts);
    const [x, y] = toPlane(sand, clay);
    text(names, [x, y], name, {
      "text-anchor": "middle",
      "dominant-baseline": "middle",
      transform: angle ? `rotate(${-angle} ${x} ${y})` : "",
    });
  }
  const axes = element("g", { class: "axes" });
  for (let v = 0; v <= 100; v += 10) {
    const [cx, cy] = toPlane(100 - v, v);
    text(axes, [cx - 2.2, cy], `${v}`, { "text-anchor": "end", "dominant-baseline": "middle" });
    const [sx, sy] = toPlane(0, 100 - v);
    text(axes, [sx + 1.2, sy - 2], `${v}`, { "dominant-baseline": "middle" });
    const [bx, by] = toPlane(v, 0);
    text(axes, [bx + 1, by + 4.2], `${v}`, { "text-anchor": "middle" });
  }
  const axisName = (at, content, angle) => {
    const [x, y] = toPlane(...at);
    text(axes, [x, y], content, { "text-anchor": "middle", class: "axis-name", transform: `rotate(${angle} ${x} ${y})` });
  };
  axisName([60, 55], "clay (%)", -60);
  axisName([-15, 57], "silt (%)", 60);
  axisName([50, -10], "sand (%)", 0);
  const frame = element("polygon", {
    points: TRIANGLE.map((p) => toPlane(...p).join(",")).join(" "),
    class: "frame",
  });
  const point = element("circle", { r: 1.6, class: "sample", visibility: "hidden" });
  point.append(element("title", {}, "the sample"));
  svg.replaceChildren(grid, classes, frame, names, axes, point);
  return (sand, clay) => {
    if (sand === null || !(sand >= 0 && clay >= 0 && sand + clay <= 100)) {
      point.setAttribute("visibility", "hidden");
      return;
    }
    const [x, y] = toPlane(sand, clay);
    point.setAttribute("cx", x);
    point.setAttribute("cy", y);
    point.setAttribute("visibility", "visible");
  };
}
