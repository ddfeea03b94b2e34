// The view kept in the address's "#" part, so that the page opened with that
// address shows the same view: its centre and zoom, the up axis, the colour
// mode, the search and the pinned instance. The address is outside input:
// only what reads back as one of these is taken, the search as text.

const kUp = ["y", "z", "x"];
const kColourBy = ["model", "folder", "height", "scale"];

// The "#" part for `view` ({ u, v, scale, up, colourBy, search, pinned }).
export function addressOf(view) {
  const parts = new URLSearchParams();
  // 17 significant digits give a double back exactly.
  for (const key of ["u", "v", "scale"]) parts.set(key, Number(view[key].toPrecision(17)).toString());
  parts.set("up", view.up);
  parts.set("colour", view.colourBy);
  if (view.search) parts.set("search", view.search);
  if (view.pinned >= 0) parts.set("pin", String(view.pinned));
  return "#" + parts.toString();
}

// What the "#" part `hash` says of a map of `count` instances: each part
// that is well formed, the others left out.
export function viewOfAddress(hash, count) {
  const parts = new URLSearchParams(hash.replace(/^#/, ""));
  const out = {};
  const finite = (key) => {
    const text = parts.get(key);
    const value = text === null || text.trim() === "" ? NaN : Number(text);
    return Number.isFinite(value) ? value : null;
  };
  const [u, v, scale] = ["u", "v", "scale"].map(finite);
  if (u !== null && v !== null && scale !== null && scale > 0) Object.assign(out, { u, v, scale });
  if (kUp.includes(parts.get("up"))) out.up = parts.get("up");
  if (kColourBy.includes(parts.get("colour"))) out.colourBy = parts.get("colour");
  if (parts.has("search")) out.search = parts.get("search").slice(0, 1000);
  const pin = parts.get("pin");
  if (pin !== null && /^\d+$/.test(pin) && Number(pin) < count) out.pinned = Number(pin);
  return out;
}
