// What the page's unit tests share: MPRT files, vorn-dump's text and page of
// them, and the page's columns decoded as the page decodes them.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { decodeBase64, floats, modelNumbers, modelPaths, wordsOf } from "./columns.js";
import { finish } from "./slices.js";

// The bits of a float32, and the float32 of bits.
const scratch = new DataView(new ArrayBuffer(4));
export const bitsOf = (value) => { scratch.setFloat32(0, value, true); return scratch.getUint32(0, true); };
export const floatOf = (bits) => { scratch.setUint32(0, bits >>> 0, true); return scratch.getFloat32(0, true); };

// An MPRT file of `entries`: [name, [x, y, z] bits, [ax, ay, az] bits, scale bits].
export function mprtBytes(entries) {
  const parts = [Buffer.from("mprt"), Buffer.alloc(8)];
  parts[1].writeUInt32LE(entries.length, 4);
  for (const [name, position, angles, scale] of entries) {
    const values = Buffer.alloc(28);
    [...position, ...angles, scale].forEach((bits, n) => values.writeUInt32LE(bits >>> 0, 4 * n));
    parts.push(Buffer.from(name + "\0", "utf8"), values);
  }
  return Buffer.concat(parts);
}

// Runs vorn-dump (named by $VORN_DUMP) on the MPRT file of `entries`;
// gives its text and its page.
export function dumpOf(entries) {
  const program = process.env.VORN_DUMP;
  if (!program) throw new Error("VORN_DUMP names no vorn-dump");
  const folder = mkdtempSync(join(tmpdir(), "orvane-page-test-"));
  try {
    const file = join(folder, "entries.mprt");
    writeFileSync(file, mprtBytes(entries));
    const run = (...args) => execFileSync(program, [...args, file], { maxBuffer: 1 << 30 }).toString("utf8");
    return { text: run(), page: run("--html") };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Runs vorn-dump --diff on the MPRT files of `oldEntries` and `newEntries`
// with `options`; gives the text form and the page of the diff.
export function diffOf(oldEntries, newEntries, options = []) {
  const program = process.env.VORN_DUMP;
  if (!program) throw new Error("VORN_DUMP names no vorn-dump");
  const folder = mkdtempSync(join(tmpdir(), "orvane-page-test-"));
  try {
    const [before, after] = [join(folder, "old.mprt"), join(folder, "new.mprt")];
    writeFileSync(before, mprtBytes(oldEntries));
    writeFileSync(after, mprtBytes(newEntries));
    // Exit status 1 says that the maps differ.
    const run = (...args) => {
      try {
        return execFileSync(program, [...args, ...options, before, after], { maxBuffer: 1 << 30 }).toString("utf8");
      } catch (error) {
        if (error.status !== 1) throw error;
        return error.stdout.toString("utf8");
      }
    };
    return { text: run("--diff"), page: run("--html") };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The data of a page as the page reads it: the header, the columns, the
// model paths.
export function pageData(page) {
  const element = (id) => {
    const match = new RegExp(`<script type="[^"]+" id="map-${id}">([^<]*)</script>`).exec(page);
    return match ? match[1] : null;
  };
  const meta = JSON.parse(element("meta"));
  const column = (id) => element(id) === null ? null : decodeBase64(element(id));
  const position = floats(column("position")), rotation = floats(column("rotation"));
  const scale = floats(column("scale")), angles = floats(column("angles"));
  const changeIndex = (id) => column(id) && new Uint32Array(column(id).buffer.slice(0));
  const changes = meta.diff ? { kinds: column("change-kinds"), new: changeIndex("change-new"), old: changeIndex("change-old"),
    was: changeIndex("change-row"), sizes: floats(column("change-size")) } : null;
  return { meta, changes, models: finish(modelPaths(meta)), model: modelNumbers(column("model"), meta.modelBytes, meta.count),
    positionBits: wordsOf(position), rotationBits: wordsOf(rotation), scaleBits: wordsOf(scale), angleBits: wordsOf(angles),
    scaleWidth: meta.uniformScale ? 1 : 3 };
}

// vorn-dump's text of an MPRT file: per entry its model and its lines by label.
export function textEntries(text) {
  const entries = [];
  for (const line of text.split("\n").slice(1)) {
    const entry = /^entry (\d+) "(.*)"$/.exec(line);
    if (entry) entries.push({ model: entry[2], values: {} });
    else if (line.startsWith("  ")) {
      const [label, ...rest] = line.trim().split(" ");
      entries.at(-1).values[label] = rest.join(" ");
    }
  }
  return entries;
}
