#!/usr/bin/env python3
"""Builds the map page's template: the page's markup (page/page.html) with
its script, joined from the modules that page/main.js imports, in the one
script element that the content security policy admits by its SHA-256.

    build_page.py PAGE_HTML MAIN_JS OUT_HTML OUT_INC

Writes the template to OUT_HTML, and to OUT_INC as the bytes of a C++ array
(map_view_template.cpp includes them). The modules are ES modules, as node
and ESLint read them; the page needs no module loader, since each module
becomes a function of its own, run once in the order of the imports, whose
exports the modules after it take by name. Only the forms the modules use
are accepted, so that a form this step does not know fails the build:

    import { a, b } from "./file.js";
    export function f / export function* f / export async function f / export const c
"""

import base64
import hashlib
import re
import sys
from pathlib import Path

SCRIPT_MARKER = "<!--ORVANE-MAP-SCRIPT-->"
HASH_MARKER = "sha256-SCRIPT-HASH"
IMPORT = re.compile(r'^import\s*\{([^}]*)\}\s*from\s*"\./(\w+)\.js";[ \t]*$', re.M)
EXPORT = re.compile(r"^export (?:async )?(?:function\*?|const|let|class) ([\w$]+)", re.M)


def fail(message):
    sys.exit(f"build_page.py: {message}")


def modules_in_order(main):
    """Every module that `main` imports, directly or not, each after those it imports."""
    order, visiting = [], set()

    def visit(path):
        if path in order:
            return
        if path in visiting:
            fail(f"{path.name} imports itself through others")
        visiting.add(path)
        text = path.read_text(encoding="utf-8")
        for _, name in IMPORT.findall(text):
            visit(path.with_name(name + ".js"))
        visiting.discard(path)
        order.append(path)

    visit(main)
    return order


def module_function(path, exports_of):
    """The module at `path` as `const name = (() => { ... return {exports}; })();`."""
    text = path.read_text(encoding="utf-8")
    name = path.stem

    def take(match):
        source = match.group(2)
        wanted = [n.strip() for n in match.group(1).split(",") if n.strip()]
        missing = [n for n in wanted if n not in exports_of[source]]
        if missing:
            fail(f"{path.name} imports {', '.join(missing)}, which {source}.js does not export")
        return f"const {{ {', '.join(wanted)} }} = {source};"

    body = IMPORT.sub(take, text)
    exports = EXPORT.findall(body)
    body = EXPORT.sub(lambda m: m.group(0)[len("export "):], body)
    if re.search(r"^\s*(import|export)\b", body, re.M):
        fail(f"{path.name}: an import or export of a form this step does not join")
    exports_of[name] = exports
    returned = f"  return {{ {', '.join(exports)} }};\n" if exports else ""
    return f"// ---- {path.name} ----\nconst {name} = (() => {{\n{body.rstrip()}\n{returned}}})();\n"


def joined_script(main):
    exports_of = {}
    parts = [module_function(path, exports_of) for path in modules_in_order(main)]
    return '"use strict";\n(() => {\n' + "\n".join(parts) + "})();\n"


def c_array(data):
    lines = []
    for at in range(0, len(data), 16):
        lines.append("".join(f"'\\x{b:02x}'," for b in data[at:at + 16]))
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 5:
        fail("usage: build_page.py PAGE_HTML MAIN_JS OUT_HTML OUT_INC")
    page_path, main_path, out_html, out_inc = map(Path, sys.argv[1:])
    page = page_path.read_text(encoding="utf-8")
    if page.count(SCRIPT_MARKER) != 1 or page.count(HASH_MARKER) != 1:
        fail(f"{page_path.name} must hold {SCRIPT_MARKER} and {HASH_MARKER} once each")
    script = joined_script(main_path)
    if "</script" in script.lower():
        fail("the script holds </script, which would end its element")
    digest = base64.b64encode(hashlib.sha256(script.encode("utf-8")).digest()).decode("ascii")
    page = page.replace(HASH_MARKER, "sha256-" + digest).replace(SCRIPT_MARKER, f"<script>{script}</script>")
    data = page.encode("utf-8")
    out_html.write_bytes(data)
    out_inc.write_bytes(c_array(data).encode("ascii"))


if __name__ == "__main__":
    main()
