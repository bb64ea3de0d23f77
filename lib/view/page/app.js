// spritekit view: the page. Three views, chosen by the address's hash:
//   #/                      the libraries
//   #/lib/ID?at=N           a library's frames as a grid
//   #/lib/ID/frame/N?bg=..  one frame on a canvas
//   #/lib/ID/play?range=A-B (or preset=NAME&first=N, naming=RULE, action=NAME)
//                           an animation on the common canvas of its frames
// Everything comes from the server this page came from (see the API in
// docs/spritekit-view.md); nothing is loaded from elsewhere.

const CELL_W = 140, CELL_H = 172, PAGE = 1000, THUMB = 128, MAX_ZOOM = 64;

const main = document.getElementById('main');
const where = document.getElementById('where');
const tools = document.getElementById('tools');
let run = '';
let libraries = null;
let presets = [];
let teardown = () => {};

function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

async function api(path) {
  const r = await fetch(path, { credentials: 'same-origin' });
  if (!r.ok) {
    let why = r.statusText;
    try { why = (await r.json()).error; } catch (e) { /* not JSON */ }
    throw new Error(`${r.status} ${why}`);
  }
  return r;
}
const json = async (path) => (await api(path)).json();

function bytes(n) {
  if (n < 1024) return `${n} B`;
  const units = ['KiB', 'MiB', 'GiB'];
  let v = n, u = -1;
  do { v /= 1024; ++u; } while (v >= 1024 && u < units.length - 1);
  return `${v.toFixed(v < 10 ? 1 : 0)} ${units[u]}`;
}

function fail(e) {
  main.replaceChildren(el('div', { class: 'error', text: `Cannot show this: ${e.message}` }));
  document.body.dataset.ready = 'error';
}

async function loadLibraries() {
  if (libraries === null) {
    const j = await json('/api/libraries');
    run = j.run;
    presets = j.presets || [];
    libraries = j.libraries;
  }
  return libraries;
}

function parseHash() {
  const h = location.hash.replace(/^#/, '') || '/';
  const [path, query = ''] = h.split('?');
  const parts = path.split('/').filter((p) => p !== '');
  return { parts, params: new URLSearchParams(query) };
}

async function route() {
  teardown();
  teardown = () => {};
  tools.replaceChildren();
  document.body.dataset.ready = '';
  const { parts, params } = parseHash();
  try {
    await loadLibraries();
    if (parts.length === 0) return showList();
    const id = Number(parts[1]);
    const lib = libraries.find((l) => l.id === id);
    if (parts[0] !== 'lib' || lib === undefined) throw new Error('no such library');
    if (parts.length === 2) return await showGrid(lib, params);
    if (parts.length === 4 && parts[2] === 'frame') return await showFrame(lib, Number(parts[3]), params);
    if (parts.length === 3 && parts[2] === 'play') return await showPlayer(lib, params);
    throw new Error('no such view');
  } catch (e) {
    fail(e);
  }
}

// ---- The libraries --------------------------------------------------------

function showList() {
  where.textContent = `${libraries.length} ${libraries.length === 1 ? 'library' : 'libraries'}`;
  const filter = el('input', { id: 'filter', type: 'search', placeholder: 'Filter by name', autofocus: '' });
  tools.append(filter);
  const body = el('tbody');
  const table = el('table', { class: 'libraries' },
    el('thead', {}, el('tr', {},
      el('th', { text: 'Library' }), el('th', { text: 'Format' }), el('th', { class: 'n', text: 'Frames' }),
      el('th', { class: 'n', text: 'With pixels' }), el('th', { class: 'n', text: 'Size on disk' }),
      el('th', { text: 'Path' }))),
    body);
  const fill = () => {
    const f = filter.value.trim().toLowerCase();
    body.replaceChildren(...libraries.filter((l) => l.name.toLowerCase().includes(f)).map((l) => el('tr',
      { 'data-id': l.id, onclick: () => { location.hash = `#/lib/${l.id}`; } },
      el('td', {}, el('a', { href: `#/lib/${l.id}`, text: l.name })),
      el('td', { text: `${l.format} (${l.kind})` }),
      el('td', { class: 'n', text: l.frames.toLocaleString('en') }),
      el('td', { class: 'n', text: l.with_pixels.toLocaleString('en') }),
      el('td', { class: 'n', title: `${l.bytes} bytes`, text: bytes(l.bytes) }),
      el('td', { text: l.path }))));
    where.textContent = `${body.children.length} of ${libraries.length} ${libraries.length === 1 ? 'library' : 'libraries'}`;
  };
  filter.addEventListener('input', fill);
  fill();
  main.replaceChildren(el('div', { id: 'list' }, table));
  filter.focus();
  document.body.dataset.ready = 'list';
}

// ---- The grid -------------------------------------------------------------

// A library's frame descriptions, fetched a page at a time as they are needed.
class Frames {
  constructor(lib) { this.lib = lib; this.pages = new Map(); this.total = lib.frames; }
  get(i) {
    const p = this.pages.get(Math.floor(i / PAGE));
    return p instanceof Array ? p[i % PAGE] : undefined;
  }
  load(page, then) {
    if (this.pages.has(page) || page * PAGE >= this.total) return;
    this.pages.set(page, 'loading');
    json(`/api/lib/${this.lib.id}/frames?start=${page * PAGE}&count=${PAGE}`).then((j) => {
      this.pages.set(page, j.frames);
      then();
    }, () => this.pages.delete(page));
  }
}

function thumbUrl(lib, i) { return `/api/lib/${lib.id}/frame/${i}/thumb?box=${THUMB}&r=${run}`; }
const hasPixels = (kind) => kind === 'picture' || kind === 'placeholder';

async function showGrid(lib, params) {
  where.textContent = `${lib.name} · ${lib.frames.toLocaleString('en')} frames, ${lib.pictures.toLocaleString('en')} pictures, ` +
    `${lib.placeholders.toLocaleString('en')} placeholders, ${lib.empty} empty, ${lib.absent} absent`;
  const frames = new Frames(lib);
  const jump = el('input', { id: 'jump', type: 'number', min: 0, max: Math.max(0, lib.frames - 1), placeholder: 'Go to index' });
  const selection = el('span', { id: 'selection' });
  const play = el('button', { id: 'play', text: '▶ Play', title: 'Play the selected frames (P)',
    onclick: () => { location.hash = `#/lib/${lib.id}/play?range=${focus < 0 ? '0-' : `${lo()}-${hi()}`}`; } });
  tools.append(el('a', { href: '#/', text: '← libraries' }), jump, selection, play);
  const spacer = el('div', { id: 'spacer' });
  const grid = el('div', { id: 'grid', tabindex: 0 }, spacer);
  main.replaceChildren(grid);

  let cols = 1, anchor = -1, focus = -1;
  const shown = new Map();  // index -> cell

  const lo = () => Math.min(anchor, focus), hi = () => Math.max(anchor, focus);
  const describe = () => {
    if (focus < 0) { selection.textContent = 'nothing selected'; return; }
    const n = hi() - lo() + 1;
    selection.textContent = n === 1 ? `frame ${focus} selected` : `frames ${lo()}–${hi()} selected (${n})`;
    selection.dataset.first = lo();
    selection.dataset.last = hi();
  };
  const mark = (cell, i) => {
    cell.classList.toggle('selected', focus >= 0 && i >= lo() && i <= hi());
    cell.classList.toggle('focus', i === focus);
  };
  const fillCell = (cell, i) => {
    const f = frames.get(i);
    if (f === undefined || cell.dataset.filled) return;
    const [index, w, h, ox, oy, kind] = f;
    cell.dataset.filled = '1';
    cell.dataset.kind = kind;
    const thumb = cell.firstChild;
    if (hasPixels(kind)) {
      thumb.append(el('img', { src: thumbUrl(lib, index), alt: '', width: Math.min(w, THUMB * w / Math.max(w, h)) | 0 || 1 }));
    } else {
      thumb.textContent = kind;
    }
    cell.classList.toggle('grey', kind !== 'picture');
    cell.lastChild.replaceChildren(el('b', { text: `#${index}` }), ` ${w}×${h}  (${ox}, ${oy})`);
    cell.title = `frame ${index}: ${kind}, ${w}×${h}, offset (${ox}, ${oy})`;
  };
  const render = () => {
    cols = Math.max(1, Math.floor(grid.clientWidth / CELL_W));
    const rows = Math.ceil(lib.frames / cols);
    spacer.style.height = `${rows * CELL_H}px`;
    const first = Math.floor(grid.scrollTop / CELL_H);
    // The rows on screen and one more below, fetched before it scrolls in.
    const last = Math.min(rows - 1, Math.ceil((grid.scrollTop + grid.clientHeight) / CELL_H));
    const from = first * cols, to = Math.min(lib.frames, (last + 1) * cols);
    for (let p = Math.floor(from / PAGE); p <= Math.floor(Math.max(from, to - 1) / PAGE); ++p) frames.load(p, render);
    for (const [i, cell] of shown) {
      if (i < from || i >= to) { cell.remove(); shown.delete(i); }
    }
    for (let i = from; i < to; ++i) {
      let cell = shown.get(i);
      if (cell === undefined) {
        cell = el('div', { class: 'cell grey', 'data-index': i }, el('div', { class: 'thumb' }), el('div', { class: 'label', text: `#${i}` }));
        shown.set(i, cell);
        spacer.append(cell);
      }
      cell.style.left = `${(i % cols) * CELL_W + 2}px`;
      cell.style.top = `${Math.floor(i / cols) * CELL_H + 2}px`;
      fillCell(cell, i);
      mark(cell, i);
    }
    grid.dataset.from = from;
    grid.dataset.to = to;
    const loaded = [...shown.values()].every((c) => c.dataset.filled);
    const images = [...spacer.querySelectorAll('img')].every((img) => img.complete && img.naturalWidth > 0);
    document.body.dataset.ready = loaded && images ? 'grid' : '';
  };
  const scrollTo = (i) => {
    const row = Math.floor(i / cols);
    if (row * CELL_H < grid.scrollTop) grid.scrollTop = row * CELL_H;
    else if ((row + 1) * CELL_H > grid.scrollTop + grid.clientHeight) grid.scrollTop = (row + 1) * CELL_H - grid.clientHeight;
  };
  const select = (i, extend) => {
    i = Math.max(0, Math.min(lib.frames - 1, i));
    if (!extend || anchor < 0) anchor = i;
    focus = i;
    describe();
    scrollTo(i);
    render();
  };
  const open = (i) => { location.hash = `#/lib/${lib.id}/frame/${i}`; };

  spacer.addEventListener('mousedown', (e) => {
    const cell = e.target.closest('.cell');
    if (cell === null) return;
    e.preventDefault();
    grid.focus();
    select(Number(cell.dataset.index), e.shiftKey);
    // Dragging over the cells extends the selection.
    const over = (m) => {
      const c = m.target.closest && m.target.closest('.cell');
      if (c) { focus = Number(c.dataset.index); describe(); render(); }
    };
    const up = () => { spacer.removeEventListener('mouseover', over); window.removeEventListener('mouseup', up); };
    spacer.addEventListener('mouseover', over);
    window.addEventListener('mouseup', up);
  });
  spacer.addEventListener('dblclick', (e) => {
    const cell = e.target.closest('.cell');
    if (cell !== null) open(Number(cell.dataset.index));
  });
  grid.addEventListener('keydown', (e) => {
    const rowsOnScreen = Math.max(1, Math.floor(grid.clientHeight / CELL_H));
    const at = focus < 0 ? 0 : focus;
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -cols, ArrowDown: cols,
      PageUp: -cols * rowsOnScreen, PageDown: cols * rowsOnScreen, Home: -Infinity, End: Infinity };
    if (e.key in moves) {
      e.preventDefault();
      const to = moves[e.key] === -Infinity ? 0 : moves[e.key] === Infinity ? lib.frames - 1 : at + moves[e.key];
      select(to, e.shiftKey);
    } else if (e.key === 'Enter' && focus >= 0) {
      open(focus);
    } else if (e.key === 'p') {
      play.click();
    } else if (e.key === 'a' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      anchor = 0; focus = lib.frames - 1; describe(); render();
    }
  });
  jump.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || jump.value === '') return;
    select(Number(jump.value), false);
    grid.focus();
  });
  let pending = false;
  const onScroll = () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; render(); });
  };
  grid.addEventListener('scroll', onScroll);
  window.addEventListener('resize', onScroll);
  // A thumbnail done (or refused, as a frame that cannot be decoded is):
  // the ready mark again. Not through requestAnimationFrame, which a page
  // out of sight never runs.
  let later = false;
  const settle = () => {
    if (later) return;
    later = true;
    setTimeout(() => { later = false; render(); }, 0);
  };
  spacer.addEventListener('load', settle, true);
  spacer.addEventListener('error', (e) => {
    const cell = e.target.closest && e.target.closest('.cell');
    if (cell) {
      cell.classList.add('grey');
      cell.firstChild.replaceChildren('cannot be decoded');
      cell.dataset.kind = 'damaged';
    }
    settle();
  }, true);
  teardown = () => window.removeEventListener('resize', onScroll);
  describe();
  render();
  const at = params.get('at');
  if (at !== null && at !== '') { select(Number(at), false); grid.focus(); }
  grid.focus();
}

// ---- The frame view ---------------------------------------------------------

async function showFrame(lib, index, params) {
  if (!(index >= 0 && index < lib.frames)) throw new Error('no such frame');
  const info = await json(`/api/lib/${lib.id}/frame/${index}`);
  where.textContent = `${lib.name} · frame ${index} of ${lib.frames} · ${info.kind}`;
  const w = info.width || 0, h = info.height || 0, ox = info.offset_x || 0, oy = info.offset_y || 0;
  let pixels = null;
  let problem = '';
  if (hasPixels(info.kind)) {
    try {
      pixels = new Uint8ClampedArray(await (await api(`/api/lib/${lib.id}/frame/${index}/pixels?r=${run}`)).arrayBuffer());
    } catch (e) { problem = e.message; }
  } else if (info.kind === 'damaged') {
    problem = info.damage || 'damaged';
  }
  const picture = document.createElement('canvas');
  if (pixels !== null && pixels.length === w * h * 4 && w > 0) {
    picture.width = w;
    picture.height = h;
    picture.getContext('2d').putImageData(new ImageData(pixels, w, h), 0, 0);
  }

  // The tools: neighbours, zoom, background, guides.
  const go = (i) => { if (i >= 0 && i < lib.frames) location.hash = `#/lib/${lib.id}/frame/${i}?${opts()}`; };
  const zoomText = el('span', { id: 'zoom' });
  const bg = el('select', { id: 'background' },
    ...['checkerboard', 'black', 'white', 'grey', 'magenta', 'none', 'custom'].map((b) => el('option', { value: b, text: b })));
  const color = el('input', { id: 'color', type: 'color', value: '#40806a' });
  const guides = el('input', { id: 'guides', type: 'checkbox' });
  bg.value = params.get('bg') || 'checkerboard';
  if (params.get('color')) color.value = params.get('color');
  guides.checked = params.get('guides') !== '0';
  const opts = () => `bg=${bg.value}${bg.value === 'custom' ? `&color=${encodeURIComponent(color.value)}` : ''}${guides.checked ? '' : '&guides=0'}`;
  tools.append(
    el('a', { href: `#/lib/${lib.id}?at=${index}`, text: '← grid' }),
    el('button', { id: 'prev', text: '◀', title: 'Previous frame (←)', onclick: () => go(index - 1) }),
    el('button', { id: 'next', text: '▶', title: 'Next frame (→)', onclick: () => go(index + 1) }),
    el('button', { id: 'fit', text: 'Fit', title: 'Fit the frame (0)', onclick: () => { fit(); draw(); } }),
    zoomText, el('label', {}, 'Background ', bg), color, el('label', {}, guides, ' anchor and rectangle'));

  const canvas = el('canvas', { id: 'canvas' });
  const cursor = el('div', { id: 'cursor', text: 'Point at the frame to read its pixels.' });
  const details = el('table', { class: 'details', id: 'details' });
  for (const [k, v] of Object.entries(info)) {
    const text = typeof v === 'object' && v !== null ? JSON.stringify(v) : String(v);
    details.append(el('tr', { class: k === 'damage' ? 'damage' : '' }, el('td', { text: k }), el('td', { text })));
  }
  const side = el('aside', { id: 'side' }, el('h2', { text: 'Under the cursor' }), cursor, el('h2', { text: 'Frame' }), details);
  if (problem) side.prepend(el('div', { class: 'damage', id: 'problem', text: problem }));
  const stage = el('div', { id: 'stage' }, canvas);
  main.replaceChildren(stage, side);

  // The view: the frame's top-left at (tx, ty) device pixels, each frame
  // pixel zoom x zoom device pixels.
  let zoom = 1, tx = 0, ty = 0;
  const dpr = window.devicePixelRatio || 1;
  const size = () => {
    canvas.width = Math.max(1, Math.round(stage.clientWidth * dpr));
    canvas.height = Math.max(1, Math.round(stage.clientHeight * dpr));
  };
  const fit = () => {
    // The frame and its anchor both on screen, at the largest whole zoom.
    const left = Math.min(0, -ox), top = Math.min(0, -oy), right = Math.max(w, -ox + 1), bottom = Math.max(h, -oy + 1);
    const bw = right - left, bh = bottom - top;
    zoom = Math.max(1, Math.min(MAX_ZOOM, Math.floor(Math.min((canvas.width - 40) / bw, (canvas.height - 40) / bh))));
    tx = Math.round((canvas.width - bw * zoom) / 2 - left * zoom);
    ty = Math.round((canvas.height - bh * zoom) / 2 - top * zoom);
  };
  const draw = () => {
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = false;
    g.clearRect(0, 0, canvas.width, canvas.height);
    if (bg.value === 'checkerboard') {
      const s = 8 * dpr;
      for (let y = 0; y < canvas.height; y += s) {
        for (let x = 0; x < canvas.width; x += s) {
          g.fillStyle = ((x + y) / s) % 2 ? '#3a3d44' : '#2c2f35';
          g.fillRect(x, y, s, s);
        }
      }
    } else if (bg.value !== 'none') {
      g.fillStyle = { black: '#000', white: '#fff', grey: '#808080', magenta: '#ff00ff', custom: color.value }[bg.value];
      g.fillRect(0, 0, canvas.width, canvas.height);
    }
    if (picture.width > 0 && pixels !== null) g.drawImage(picture, tx, ty, w * zoom, h * zoom);
    if (guides.checked) {
      g.lineWidth = 1;
      g.strokeStyle = '#5aa9ff';
      if (w > 0 && h > 0) g.strokeRect(tx - 0.5, ty - 0.5, w * zoom + 1, h * zoom + 1);
      // The anchor: the point the frame's offset is counted from, at the
      // middle of its pixel.
      const ax = Math.floor(tx + (-ox + 0.5) * zoom) + 0.5, ay = Math.floor(ty + (-oy + 0.5) * zoom) + 0.5;
      const r = Math.max(14, zoom) * dpr;
      const cross = () => {
        g.beginPath();
        g.moveTo(ax - r, ay); g.lineTo(ax + r, ay);
        g.moveTo(ax, ay - r); g.lineTo(ax, ay + r);
        g.stroke();
      };
      g.strokeStyle = 'rgba(0, 0, 0, 0.7)';
      g.lineWidth = 3 * dpr;
      cross();
      g.strokeStyle = '#ff4040';
      g.lineWidth = dpr;
      cross();
    }
    zoomText.textContent = `${zoom}×`;
    canvas.dataset.view = JSON.stringify({ x: tx, y: ty, zoom, width: w, height: h });
  };
  const zoomAt = (z, mx, my) => {
    z = Math.max(1, Math.min(MAX_ZOOM, z));
    const fx = (mx - tx) / zoom, fy = (my - ty) / zoom;
    zoom = z;
    tx = Math.round(mx - fx * zoom);
    ty = Math.round(my - fy * zoom);
    draw();
  };
  const point = (e) => {
    const r = canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * dpr, (e.clientY - r.top) * dpr];
  };
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    const [mx, my] = point(e);
    zoomAt(zoom + (e.deltaY < 0 ? 1 : -1), mx, my);
  }, { passive: false });
  let drag = null;
  canvas.addEventListener('mousedown', (e) => { const [mx, my] = point(e); drag = [mx - tx, my - ty]; });
  window.addEventListener('mouseup', () => { drag = null; });
  canvas.addEventListener('mousemove', (e) => {
    const [mx, my] = point(e);
    if (drag !== null) { tx = Math.round(mx - drag[0]); ty = Math.round(my - drag[1]); draw(); }
    const fx = Math.floor((mx - tx) / zoom), fy = Math.floor((my - ty) / zoom);
    if (pixels === null || fx < 0 || fy < 0 || fx >= w || fy >= h) {
      cursor.textContent = `x ${fx}, y ${fy}: outside the frame`;
      return;
    }
    const at = (fy * w + fx) * 4;
    const [r, gr, b, a] = pixels.slice(at, at + 4);
    const swatch = el('span', { class: 'swatch' });
    swatch.style.background = `rgba(${r}, ${gr}, ${b}, ${a / 255})`;
    cursor.replaceChildren(swatch, ` x ${fx}, y ${fy}`, el('br'), `RGBA ${r} ${gr} ${b} ${a}`);
    cursor.dataset.rgba = `${r},${gr},${b},${a}`;
  });
  const onKey = (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
    if (e.key === 'ArrowLeft') go(index - 1);
    else if (e.key === 'ArrowRight') go(index + 1);
    else if (e.key === '+' || e.key === '=') zoomAt(zoom + 1, canvas.width / 2, canvas.height / 2);
    else if (e.key === '-') zoomAt(zoom - 1, canvas.width / 2, canvas.height / 2);
    else if (e.key === '0') { fit(); draw(); }
    else if (e.key === 'Escape') location.hash = `#/lib/${lib.id}?at=${index}`;
  };
  window.addEventListener('keydown', onKey);
  const onResize = () => { size(); fit(); draw(); };
  window.addEventListener('resize', onResize);
  const redraw = () => { history.replaceState(null, '', `#/lib/${lib.id}/frame/${index}?${opts()}`); draw(); };
  bg.addEventListener('change', redraw);
  color.addEventListener('input', () => { bg.value = 'custom'; redraw(); });
  guides.addEventListener('change', redraw);
  teardown = () => { window.removeEventListener('keydown', onKey); window.removeEventListener('resize', onResize); };
  size();
  fit();
  if (params.get('zoom')) {
    zoom = Math.max(1, Math.min(MAX_ZOOM, Number(params.get('zoom')) | 0));
    tx = Math.round((canvas.width - w * zoom) / 2);
    ty = Math.round((canvas.height - h * zoom) / 2);
  }
  draw();
  document.body.dataset.ready = 'frame';
}

// ---- The player -------------------------------------------------------------

async function showPlayer(lib, params) {
  const query = new URLSearchParams();
  for (const k of ['range', 'preset', 'first', 'naming', 'action']) if (params.get(k)) query.set(k, params.get(k));
  const { animations } = await json(`/api/lib/${lib.id}/animations?${query}`);
  if (animations.length === 0) throw new Error('no frame with pixels to play');
  where.textContent = `${lib.name} · ${animations.length} ${animations.length === 1 ? 'animation' : 'animations'}`;

  const which = el('select', { id: 'animation' },
    ...animations.map((a, i) => el('option', { value: i, text: `${a.name || 'frames'} (${a.frames.length})` })));
  const preset = el('select', { id: 'preset' }, el('option', { value: '', text: 'range' }),
    ...presets.map((p) => el('option', { value: p.name, text: `preset ${p.name}`, title: p.about })));
  preset.value = params.get('preset') || '';
  const fps = el('input', { id: 'fps', type: 'number', min: 1, max: 60, value: params.get('fps') || 10 });
  const mode = el('select', { id: 'mode' }, el('option', { value: 'loop', text: 'loop' }), el('option', { value: 'pingpong', text: 'ping-pong' }));
  mode.value = params.get('mode') || 'loop';
  const all = el('input', { id: 'directions', type: 'checkbox' });
  all.checked = params.get('directions') === '1';
  const pause = el('button', { id: 'pause', text: '❚❚' });
  const step = el('span', { id: 'step' });
  preset.addEventListener('change', () => {
    location.hash = preset.value ? `#/lib/${lib.id}/play?preset=${preset.value}&first=0` : `#/lib/${lib.id}/play?range=0-`;
  });
  tools.append(el('a', { href: `#/lib/${lib.id}`, text: '← grid' }), preset, which,
    el('label', {}, 'fps ', fps), mode, el('label', {}, all, ' all directions'), pause, step);
  const canvas = el('canvas', { id: 'canvas' });
  const stage = el('div', { id: 'stage' }, canvas);
  main.replaceChildren(stage);

  // The frames' pictures, each fetched once.
  const pictures = new Map();
  const picture = async (f) => {
    const [index, w, h] = f;
    if (!pictures.has(index)) {
      pictures.set(index, (async () => {
        const px = new Uint8ClampedArray(await (await api(`/api/lib/${lib.id}/frame/${index}/pixels?r=${run}`)).arrayBuffer());
        const c = document.createElement('canvas');
        c.width = w; c.height = h;
        c.getContext('2d').putImageData(new ImageData(px, w, h), 0, 0);
        return c;
      })());
    }
    return pictures.get(index);
  };
  // The animations shown: the chosen one, or every direction of its action.
  const shown = () => {
    const a = animations[Number(which.value)];
    if (!all.checked || !a.name) return [a];
    const action = a.name.replace(/_\d+$/, '');
    return animations.filter((b) => b.name.replace(/_\d+$/, '') === action).slice(0, 8);
  };
  let list = [], box = null, zoom = 1, t = 0, timer = 0, playing = true;
  const dpr = window.devicePixelRatio || 1;
  const layout = async () => {
    list = shown();
    // The common canvas: every frame of every shown animation at its offset
    // from the anchor, and the anchor itself.
    let left = 0, top = 0, right = 1, bottom = 1;
    for (const a of list) for (const [, w, h, ox, oy] of a.frames) {
      left = Math.min(left, ox); top = Math.min(top, oy); right = Math.max(right, ox + w); bottom = Math.max(bottom, oy + h);
    }
    box = { left, top, width: right - left, height: bottom - top };
    await Promise.all(list.flatMap((a) => a.frames.map(picture)));
    canvas.width = Math.max(1, Math.round(stage.clientWidth * dpr));
    canvas.height = Math.max(1, Math.round(stage.clientHeight * dpr));
    const cols = list.length;
    zoom = Math.max(1, Math.min(MAX_ZOOM, Math.floor(Math.min((canvas.width - 20 * cols) / (box.width * cols), (canvas.height - 40) / box.height))));
  };
  const frameAt = (a, k) => {
    const n = a.frames.length;
    if (mode.value === 'pingpong' && n > 1) {
      const p = k % (2 * n - 2);
      return a.frames[p < n ? p : 2 * n - 2 - p];
    }
    return a.frames[k % n];
  };
  const draw = async () => {
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = false;
    g.clearRect(0, 0, canvas.width, canvas.height);
    const cw = box.width * zoom, ch = box.height * zoom, gap = 20 * dpr;
    const x0 = Math.round((canvas.width - list.length * cw - (list.length - 1) * gap) / 2), y0 = Math.round((canvas.height - ch) / 2);
    const steps = [];
    for (let j = 0; j < list.length; ++j) {
      const f = frameAt(list[j], t);
      const x = x0 + j * (cw + gap);
      g.fillStyle = '#2c2f35';
      g.fillRect(x, y0, cw, ch);
      const [index, w, h, ox, oy] = f;
      g.drawImage(await picture(f), x + (ox - box.left) * zoom, y0 + (oy - box.top) * zoom, w * zoom, h * zoom);
      const ax = Math.floor(x + (-box.left + 0.5) * zoom) + 0.5, ay = Math.floor(y0 + (-box.top + 0.5) * zoom) + 0.5, r = 10 * dpr;
      g.strokeStyle = '#ff4040';
      g.lineWidth = dpr;
      g.beginPath(); g.moveTo(ax - r, ay); g.lineTo(ax + r, ay); g.moveTo(ax, ay - r); g.lineTo(ax, ay + r); g.stroke();
      if (list.length > 1) { g.fillStyle = '#8b919c'; g.font = `${12 * dpr}px system-ui`; g.fillText(list[j].name, x, y0 - 6 * dpr); }
      steps.push(index);
    }
    step.textContent = `frame ${steps.join(', ')}`;
    canvas.dataset.view = JSON.stringify({ zoom, box, frames: steps, x: x0, y: y0 });
  };
  const tick = async () => {
    await draw();
    t += 1;
    timer = playing ? setTimeout(tick, 1000 / Math.max(1, Math.min(60, Number(fps.value) || 10))) : 0;
  };
  const restart = async () => {
    clearTimeout(timer);
    t = 0;
    await layout();
    await draw();
    document.body.dataset.ready = 'player';
    if (playing) timer = setTimeout(tick, 1000 / Math.max(1, Number(fps.value) || 10));
  };
  pause.addEventListener('click', () => {
    playing = !playing;
    pause.textContent = playing ? '❚❚' : '▶';
    clearTimeout(timer);
    if (playing) tick();
  });
  which.addEventListener('change', restart);
  all.addEventListener('change', restart);
  mode.addEventListener('change', () => { t = 0; });
  const onResize = () => { restart(); };
  window.addEventListener('resize', onResize);
  teardown = () => { clearTimeout(timer); playing = false; window.removeEventListener('resize', onResize); };
  if (params.get('paused') === '1') { playing = false; pause.textContent = '▶'; }
  await restart();
}

window.addEventListener('hashchange', route);
route();
