// Mouse, touch, pen and keys on the map: point to see an instance, click to
// pin it, drag to pan, wheel or two fingers to zoom; arrows pan, + and -
// zoom, Enter pins the instance at the centre, Escape clears; and the keys
// that work anywhere.

import { $ } from "./dom.js";
import { compose, markerSize, toPlane } from "./drawing.js";
import { nearest } from "./fit_grid.js";
import { instancesInBox } from "./selection.js";
import { pinInstance, showTip } from "./pinned.js";
import { fit, panBy, zoomAt } from "./view.js";

// The instance nearest to (u, v) within `radius`, a lit one first as it is drawn on top.
export function instanceNear(map, u, v, radius) {
  const lit = map.litCount > 0 ? (i) => map.lit[map.data.model[i]] === 1 : null;
  return nearest(map.grid, u, v, radius, lit);
}

// Listens on the map's canvas; `clear` is what Escape does once the pin is
// gone, `selected` is told of a box drawn with Shift held.
export function listenToMap(map, clear, selected) {
  const { canvas } = map;
  const pointers = new Map();
  let dragged = false;
  const local = (event) => {
    const box = canvas.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  };
  const instanceAt = (x, y) => {
    const p = toPlane(map, x, y);
    return instanceNear(map, p.u, p.v, Math.max(12, markerSize(map) / map.ratio) / map.view.scale);
  };
  canvas.addEventListener("pointerdown", (event) => {
    canvas.setPointerCapture(event.pointerId);
    if (event.shiftKey && pointers.size === 0) {
      const p = local(event);
      map.selecting = { x0: p.x, y0: p.y, x1: p.x, y1: p.y };
      return;
    }
    pointers.set(event.pointerId, local(event));
    dragged = false;
    canvas.classList.add("dragging");
  });
  canvas.addEventListener("pointermove", (event) => {
    const p = local(event);
    if (map.selecting) {
      Object.assign(map.selecting, { x1: p.x, y1: p.y });
      compose(map);
      return;
    }
    if (!pointers.has(event.pointerId)) { showTip(map, instanceAt(p.x, p.y), p.x, p.y); return; }
    const before = [...pointers.values()];
    pointers.set(event.pointerId, p);
    const after = [...pointers.values()];
    if (after.length === 1) {
      if (!dragged && Math.hypot(p.x - before[0].x, p.y - before[0].y) < 1) return;
      panBy(map, p.x - before[0].x, p.y - before[0].y);
      if (map.pointed >= 0) showTip(map, -1);
    } else if (after.length === 2) {
      const mid = (a) => ({ x: (a[0].x + a[1].x) / 2, y: (a[0].y + a[1].y) / 2 });
      const spread = (a) => Math.hypot(a[0].x - a[1].x, a[0].y - a[1].y) || 1;
      const m0 = mid(before), m1 = mid(after), view = map.view;
      map.view = { ...view, u: view.u - (m1.x - m0.x) / view.scale, v: view.v - (m1.y - m0.y) / view.scale };
      zoomAt(map, m1.x, m1.y, spread(after) / spread(before));
    }
    dragged = true;
  });
  const release = (event) => {
    if (map.selecting) {
      const { x0, y0, x1, y1 } = map.selecting;
      const a = toPlane(map, Math.min(x0, x1), Math.min(y0, y1)), b = toPlane(map, Math.max(x0, x1), Math.max(y0, y1));
      map.selecting = null;
      map.selection = instancesInBox(map.grid, { minU: a.u, maxU: b.u, minV: a.v, maxV: b.v });
      selected();
      compose(map);
      return;
    }
    const wasClick = pointers.size === 1 && !dragged && event.type === "pointerup";
    pointers.delete(event.pointerId);
    if (pointers.size === 0) canvas.classList.remove("dragging");
    if (!wasClick) return;
    const p = local(event);
    const i = instanceAt(p.x, p.y);
    const spot = map.pinnedSpot;
    // A second click on the pinned spot steps to the next instance there.
    if (i >= 0 && spot.length > 1 && spot.includes(i) && map.pinned >= 0) {
      pinInstance(map, spot[(spot.indexOf(map.pinned) + 1) % spot.length], spot);
    } else {
      pinInstance(map, i);
    }
  };
  canvas.addEventListener("pointerup", release);
  canvas.addEventListener("pointercancel", release);
  canvas.addEventListener("pointerleave", () => { if (pointers.size === 0 && map.pointed >= 0) showTip(map, -1); });
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const p = local(event);
    const step = event.deltaMode === 1 ? 0.05 : event.deltaMode === 2 ? 0.5 : 0.0015;
    zoomAt(map, p.x, p.y, Math.exp(-event.deltaY * step));
  }, { passive: false });

  canvas.addEventListener("keydown", (event) => {
    const { width, height } = map;
    const pan = { ArrowLeft: [1, 0], ArrowRight: [-1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] }[event.key];
    if (pan) {
      panBy(map, pan[0] * width / 8, pan[1] * height / 8);
    } else if (event.key === "+" || event.key === "=") {
      zoomAt(map, width / 2, height / 2, 1.5);
    } else if (event.key === "-" || event.key === "_") {
      zoomAt(map, width / 2, height / 2, 1 / 1.5);
    } else if (event.key === "Enter" || event.key === " ") {
      // Within half an arrow's step of the centre, so that arrows can bring any instance there.
      pinInstance(map, instanceNear(map, map.view.u, map.view.v, Math.hypot(width, height) / 16 / map.view.scale));
    } else {
      return;
    }
    event.preventDefault();
  });
  canvas.addEventListener("focus", () => compose(map));
  canvas.addEventListener("blur", () => compose(map));
  // Keys anywhere: Escape clears the pin, then the highlight, and returns to
  // the map; outside a text field, / goes to the search, f fits, ? lists the keys.
  document.addEventListener("keydown", (event) => {
    const keys = $("keys");
    if (event.key === "Escape") {
      if (!keys.hidden) keys.hidden = true;
      else if (map.pinned >= 0) pinInstance(map, -1);
      else clear();
      showTip(map, -1);
      canvas.focus();
      return;
    }
    const field = event.target.closest && event.target.closest("input, select, textarea");
    if (field || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === "/") $("search").focus();
    else if (event.key === "f") fit(map);
    else if (event.key === "?") keys.hidden = !keys.hidden;
    else return;
    event.preventDefault();
  });
  $("keys-close").addEventListener("click", () => { $("keys").hidden = true; canvas.focus(); });
}
