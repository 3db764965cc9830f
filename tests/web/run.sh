#!/usr/bin/env bash
# Runs one web test in headless Chromium, or (with "build") builds the page
# the tests load. Exits 77, which ctest counts as skipped, with a message
# saying what is missing when emcc, Chromium, node or playwright-core is not there.
# Usage: run.sh build PAGE_DIR | run.sh TEST PAGE_DIR REFERENCE_TOOL PROGRAM
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
what="$1"
page="$2"

skip() {
  echo "SKIPPED: $1 (scripts/setup installs it)"
  exit 77
}
command -v emcc >/dev/null || skip "emcc (emscripten) is missing, so the web page cannot be built"
command -v node >/dev/null || skip "node is missing, so the web tests cannot run"
[ -d "$root/node_modules/playwright-core" ] || skip "playwright-core is missing from node_modules (npm ci)"
[ -x /usr/bin/chromium ] || command -v chromium >/dev/null || skip "chromium is missing"

if [ "$what" = build ]; then
  exec "$root/scripts/build-web" "$page"
fi
[ -f "$page/shimmerquestling.wasm" ] || { echo "the page was not built in $page"; exit 1; }
export SQ_WEB_PAGE="$(realpath "$page")" SQ_WEB_REFERENCE="$(realpath "$3")" SQ_PROGRAM="$(realpath "$4")"
exec node "$here/${what}_test.js"
