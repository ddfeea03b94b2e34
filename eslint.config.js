// ESLint's recommended rules over the map page's script modules and their
// unit tests (scripts/test-all installs ESLint with npm ci).
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["src/dump/map/page/*.js"],
    languageOptions: { ecmaVersion: 2023, sourceType: "module", globals: globals.browser },
  },
  {
    files: ["src/dump/map/page/*_test.js", "src/dump/map/page/test_support.js"],
    languageOptions: { globals: globals.node },
  },
];
