// The page's columns: base64 text of little-endian binary, as vorn-dump
// writes them, decoded into typed arrays.

export function decodeBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Typed arrays read the page's little-endian data as every browser's machine
// does. Both keep null as null (a column the page lacks).
export const floats = (bytes) => bytes && new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
export const wordsOf = (array) => array && new Uint32Array(array.buffer, array.byteOffset, array.length);
export const indices = (bytes) => new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);

// The model number of each of `rows` rows, stored in `width` bytes each (1,
// 2, 3 or 4, the fewest that hold the largest number).
export function modelNumbers(bytes, width, rows) {
  if (width === 1) return bytes;
  if (width === 2) return new Uint16Array(bytes.buffer, bytes.byteOffset, rows);
  if (width === 4) return new Uint32Array(bytes.buffer, bytes.byteOffset, rows);
  const out = new Uint32Array(rows);
  for (let i = 0; i < rows; i++) out[i] = bytes[3 * i] | (bytes[3 * i + 1] << 8) | (bytes[3 * i + 2] << 16);
  return out;
}

// A diff's changes: per change its kinds, its index in NEW and in OLD, and
// the row of its OLD side, kNone where it has none.
export const kNone = 0xffffffff;

// Per row of `rows`, the change it stands for (by its NEW side or its OLD
// row), or -1.
export function changeOfRows(rows, changeNew, changeWas) {
  const out = new Int32Array(rows).fill(-1);
  for (let c = 0; c < changeNew.length; c++) {
    if (changeNew[c] !== kNone) out[changeNew[c]] = c;
    if (changeWas[c] !== kNone) out[changeWas[c]] = c;
  }
  return out;
}

// Each model's path: the header holds the paths, or (for a file whose paths
// all follow the conversion's pattern) the names they are made of.
export const modelPaths = (meta) => meta.models === "names"
  ? meta.modelList.map((n) => `${n}${meta.namePath[0]}${n}${meta.namePath[1]}`) : meta.modelList;

// The folders of the models (the name's part before its last "/"), in the
// order first met, and each model's folder number.
export function foldersOf(meta, paths) {
  const numbers = new Map();
  const folderNumber = Uint32Array.from(paths, (path, k) => {
    const name = meta.models === "names" ? meta.modelList[k] : path;
    const slash = name.lastIndexOf("/");
    const folder = slash > 0 ? name.slice(0, slash) : "(no folder)";
    if (!numbers.has(folder)) numbers.set(folder, numbers.size);
    return numbers.get(folder);
  });
  return { folders: [...numbers.keys()], folderNumber };
}

// Per model, how many of the first `count` rows have it; and the models by
// that count, the largest first (ties by number).
export function countModels(model, count, models) {
  const modelCount = new Uint32Array(models);
  for (let i = 0; i < count; i++) modelCount[model[i]]++;
  const byCount = [...modelCount.keys()].sort((a, b) => modelCount[b] - modelCount[a] || a - b);
  return { modelCount, byCount };
}
