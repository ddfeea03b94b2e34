// The few ways the page makes its elements. Text from the file (names,
// paths) goes in only as text nodes, never as markup.

export const $ = (id) => document.getElementById(id);

export function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// A path that may wrap after each "/" (a <wbr> there) and inside a part
// only where that part is wider than the line.
export function pathElement(path) {
  const e = element("span", "path");
  const [first, ...rest] = path.split(/(?<=\/)/);
  e.append(first);
  for (const part of rest) e.append(document.createElement("wbr"), part);
  return e;
}

// A button showing `text`, named `label` for assistive technology when
// given, that runs `action` on a click.
export function button(text, label, action, className) {
  const b = element("button", className, text);
  b.type = "button";
  if (label) b.setAttribute("aria-label", label);
  b.addEventListener("click", action);
  return b;
}

// A swatch of CSS colour `colour`.
export function swatch(colour) {
  const e = element("span", "swatch");
  e.style.background = colour;
  return e;
}

// Waits for the next frame to be shown, then for the task after it.
export const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
