// The browser build's stand-ins for what its C++ library lacks (web/compat/StdCompat.h):
// a table of conversions prints the same built natively (g++, libstdc++) and for the
// browser (em++, run under node).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const source = path.join(here, "compat", "charconv_check.cpp");

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: "utf8", ...opts });
  assert.equal(r.status, 0, `${cmd} ${args.join(" ")}:\n${r.stdout}${r.stderr}`);
  return r.stdout;
}

test("numbers convert in the browser build as in the desktop's", () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tenrooms-compat-"));
  try {
    run("g++", ["-std=c++20", source, "-o", path.join(work, "native")]);
    const native = run(path.join(work, "native"), []);
    run("em++", ["-std=c++20", "-include", path.join(root, "web", "compat", "StdCompat.h"),
                 source, "-sSINGLE_FILE=1", "-o", path.join(work, "web.js")],
        { env: { ...process.env, NODE_PATH: "/usr/share/nodejs" } });
    const web = run(process.execPath, [path.join(work, "web.js")]);
    assert.ok(native.includes("round-trips") && !native.includes("DIFFERS"), native);
    assert.equal(web, native);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
