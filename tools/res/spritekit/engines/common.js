// What the engine pages share: reading the job the test wrote, laying the
// frames out in cells, comparing what two renders left, and handing the
// result back (as JSON in <pre id="result">, which headless Chromium's
// --dump-dom prints).
"use strict";

const params = new URLSearchParams(location.search);
// The job's folder (a file:// address ending in "/").
const jobDir = params.get("job");

function loadText(url) {
  return new Promise((resolve, reject) => {
    const req = new XMLHttpRequest();
    req.open("GET", url);
    req.onload = () => (req.status === 0 || req.status === 200) ? resolve(req.responseText)
                                                               : reject(new Error(url + ": " + req.status));
    req.onerror = () => reject(new Error("cannot read " + url));
    req.send();
  });
}

async function loadJob() {
  return JSON.parse(await loadText(jobDir + "job.json"));
}

function finish(result) {
  const pre = document.createElement("pre");
  pre.id = "result";
  pre.textContent = JSON.stringify(result);
  document.body.appendChild(pre);
  document.title = "done";
}

function fail(e) {
  finish({ error: String(e && e.stack || e) });
}

// Cells on a canvas, each large enough for any frame of the job drawn at
// its offset from the cell's anchor point.
function layout(frames, most) {
  let left = 0, top = 0, right = 1, bottom = 1;
  for (const f of frames) {
    left = Math.min(left, f.x), top = Math.min(top, f.y);
    right = Math.max(right, f.x + f.w), bottom = Math.max(bottom, f.y + f.h);
  }
  const cw = right - left + 2, ch = bottom - top + 2;
  const cols = Math.max(1, Math.floor(most / cw)), rows = Math.max(1, Math.floor(most / ch));
  return {
    cw, ch, cols, rows, perBatch: cols * rows,
    width: cols * cw, height: rows * ch,
    // The anchor point of cell i.
    anchor(i) { return { x: (i % cols) * cw + 1 - left, y: Math.floor(i / cols) * ch + 1 - top }; },
  };
}

// Compares two renders of one batch cell by cell: the cells whose pixels
// differ, and those whose visible pixels (alpha above 0) are not as many as
// the frame has, each with the first difference found.
function compareCells(grid, a, b, width, cells, flipped) {
  const problems = [];
  for (let i = 0; i < cells.length; ++i) {
    const x0 = (i % grid.cols) * grid.cw, y0 = Math.floor(i / grid.cols) * grid.ch;
    let visible = 0, first = null;
    for (let y = y0; y < y0 + grid.ch; ++y)
      for (let x = x0; x < x0 + grid.cw; ++x) {
        const row = flipped ? (grid.height - 1 - y) : y;
        const o = (row * width + x) * 4;
        if (a[o + 3] !== 0) ++visible;
        if (first === null && (a[o] !== b[o] || a[o + 1] !== b[o + 1] || a[o + 2] !== b[o + 2] || a[o + 3] !== b[o + 3]))
          first = { x: x - x0, y: y - y0, sheet: Array.from(a.slice(o, o + 4)), export: Array.from(b.slice(o, o + 4)) };
      }
    const c = cells[i];
    if (first !== null || visible !== c.visible)
      problems.push({ frame: c.name, where: c.where, visible, want_visible: c.visible, first });
  }
  return problems;
}
