// The game's page in headless Chromium: the title screen drawn and played with touches,
// the walkthroughs run inside the page, saves kept in IndexedDB across a reload, and the
// page's word on bad input. Needs the built page (scripts/build-web) and Debian's
// chromium; TENROOMS_WEB_PAGE names another page folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const pageDir = process.env.TENROOMS_WEB_PAGE || path.join(root, "build", "web", "page");
const shotsDir = process.env.TENROOMS_WEB_SHOTS || path.join(root, "build", "web", "shots");
const chromium = process.env.TENROOMS_CHROMIUM || "/usr/bin/chromium";
// The desktop program, for the reference shot of the touch test.
const desktop = process.env.TENROOMS_DESKTOP ||
  path.join(root, "build", "normal", "desktop", "tenrooms");
// The design picture's size: the canvas letterboxes it.
const DESIGN = { width: 854, height: 480 };

let server;
let base;
let browser;

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn("python3", [path.join(root, "web", "serve.py"), "--dir", pageDir], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    server.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on("exit", (code) => reject(new Error(`serve.py ended (${code}): ${out}`)));
  });
}

before(async () => {
  assert.ok(fs.existsSync(path.join(pageDir, "index.html")), `no page in ${pageDir}`);
  fs.mkdirSync(shotsDir, { recursive: true });
  base = await startServer();
  browser = await puppeteer.launch({
    // The page's language, as a player's browser would give it.
    env: { ...process.env, LANG: "en_US.UTF-8", LANGUAGE: "en_US" },
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
           "--autoplay-policy=user-gesture-required", "--window-size=1000,600", "--lang=en-US"],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
});

// A fresh page (its own IndexedDB when `context` is new) with its console collected.
async function open(query, { context, width = 1000, height = 600 } = {}) {
  const ctx = context || (await browser.createBrowserContext());
  const page = await ctx.newPage();
  await page.setViewport({ width, height, hasTouch: true });
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  page.on("pageerror", (e) => lines.push("pageerror: " + e.message));
  await page.goto(base + (query || ""), { waitUntil: "load" });
  return { page, ctx, lines };
}

// Waits until a console line matches `re`; fails with the console so far.
async function waitForLine(lines, re, ms = 60000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const hit = lines.find((l) => re.test(l));
    if (hit) return hit;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`no console line like ${re} in ${ms} ms:\n${lines.slice(-30).join("\n")}`);
}

async function playInPage(query, ms = 120000) {
  const { page, ctx, lines } = await open(query);
  const verdict = await waitForLine(lines, /^tenrooms-web: walkthrough .*: (passed|FAILED)/, ms);
  await ctx.close();
  assert.match(verdict, /passed/, lines.slice(-20).join("\n"));
}

// Design point (y up, as the scripts give it) or a node's centre to the page point on
// the letterboxed canvas.
async function toPage(page, x, y) {
  return page.evaluate(
    (x, y, d) => {
      const r = document.getElementById("canvas").getBoundingClientRect();
      const scale = Math.min(r.width / d.width, r.height / d.height);
      const ox = r.left + (r.width - d.width * scale) / 2;
      const oy = r.top + (r.height - d.height * scale) / 2;
      return { x: ox + x * scale, y: oy + (d.height - y) * scale };
    },
    x, y, DESIGN);
}

async function nodeCentre(page, name) {
  const at = await page.evaluate(
    (n) => [Module.ccall("tenrooms_node_x", "number", ["string"], [n]),
            Module.ccall("tenrooms_node_y", "number", ["string"], [n])],
    name);
  assert.ok(Number.isFinite(at[0]), `no node ${name} on stage`);
  return at;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// From the title screen into room 1, through its opening dialogue, to the key under the
// armchair's cushion picked up: the same steps as a walkthrough and as real touches.
const TO_FIRST_ITEM = [
  ["wait", 2], ["tap", "kaishiyouxi_3"], ["wait", 0.8], ["tap", "guanka1_9"], ["wait", 2.5],
  ...Array(12).fill(0).flatMap(() => [["tapAt", 427, 8], ["wait", 0.4]]),
  ["wait", 0.6], ["tap", "yizi"], ["wait", 0.8], ["tap", "kaodian"], ["wait", 1.2],
  ["tap", "kaodian"], ["wait", 1.2], ["tap", "xiaoyaoshi"], ["wait", 2.5],
  ["tap", "youtanann1_8"], ["wait", 1.2],
];

function asPlayScript(steps, shot) {
  const lines = steps.map(([verb, a, b]) =>
    verb === "wait" ? `wait ${a}` : verb === "tap" ? `tap ${a}` : `tap ${a} ${b}`);
  return lines.join("\n") + `\nexpect hidden xiaoyaoshi\nexpect visible yaoshi_wp\n` +
         `shot ${shot}\n`;
}

async function touchAt(page, x, y) {
  const p = await toPage(page, x, y);
  await page.touchscreen.touchStart(p.x, p.y);
  await sleep(60);
  await page.touchscreen.touchEnd();
}

// The share of pixels whose channels differ by more than `tolerance`, worked out in the
// browser from two PNGs of the same size.
async function differingShare(page, pngA, pngB, tolerance = 48) {
  return page.evaluate(
    async (a, b, tol) => {
      const load = async (b64) => {
        const img = new Image();
        img.src = "data:image/png;base64," + b64;
        await img.decode();
        const c = document.createElement("canvas");
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext("2d");
        g.drawImage(img, 0, 0);
        return g.getImageData(0, 0, c.width, c.height);
      };
      const [x, y] = [await load(a), await load(b)];
      if (x.width !== y.width || x.height !== y.height) return 1;
      let off = 0;
      for (let i = 0; i < x.data.length; i += 4) {
        const d = Math.max(Math.abs(x.data[i] - y.data[i]), Math.abs(x.data[i + 1] - y.data[i + 1]),
                           Math.abs(x.data[i + 2] - y.data[i + 2]));
        if (d > tol) off++;
      }
      return off / (x.width * x.height);
    },
    pngA.toString("base64"), pngB.toString("base64"), tolerance);
}

test("the title screen draws, letterboxed, and says nothing is wrong", async (t) => {
  const { page, ctx, lines } = await open("", { width: 1000, height: 700 });
  await page.waitForFunction(() => window.tenroomsFirstFrameMs, { timeout: 60000 });
  t.diagnostic(`first title frame ${await page.evaluate(() => window.tenroomsFirstFrameMs)} ms ` +
               "after navigation started");
  await sleep(1500);
  const file = path.join(shotsDir, "title.png");
  const shot = Buffer.from(await page.screenshot({ path: file }));
  // 1000x700 holds the 854x480 picture at 1000x562: black bars of 69 pixels above and
  // below, the picture between them.
  const rows = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const rowMax = (y) => {
      const d = g.getImageData(0, y, c.width, 1).data;
      let m = 0;
      for (let i = 0; i < d.length; i += 4) m = Math.max(m, d[i], d[i + 1], d[i + 2]);
      return m;
    };
    return { top: rowMax(30), picture: rowMax(350), bottom: rowMax(670) };
  }, shot.toString("base64"));
  assert.ok(rows.top < 8 && rows.bottom < 8, `bars are not black: ${JSON.stringify(rows)}`);
  assert.ok(rows.picture > 60, `no picture between the bars: ${JSON.stringify(rows)}`);
  assert.equal(await page.$eval("#problem", (e) => e.hidden), true, lines.join("\n"));
  assert.ok(!lines.some((l) => /error|cannot|failed/i.test(l)), lines.join("\n"));
  await ctx.close();
});

test("touches play from the title into room 1 and pick up the first item, as on the desktop",
     { skip: !fs.existsSync(desktop) && `no desktop program at ${desktop}` }, async () => {
  // The desktop program's headless shot of the same moment.
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tenrooms-web-"));
  const script = path.join(work, "to_first_item.play");
  fs.writeFileSync(script, asPlayScript(TO_FIRST_ITEM, "desktop.png"));
  const run = spawnSync(desktop, ["--play", script], {
    cwd: work, encoding: "utf8",
    env: { ...process.env, LANG: "en_US.UTF-8", LC_ALL: "", LC_MESSAGES: "",
           SDL_VIDEODRIVER: "dummy", SDL_AUDIODRIVER: "dummy" },
  });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const want = fs.readFileSync(path.join(work, "desktop.png"));
  fs.rmSync(work, { recursive: true, force: true });

  const { page, ctx, lines } = await open("", { width: DESIGN.width, height: DESIGN.height });
  await page.waitForFunction(() => document.getElementById("status").hidden, { timeout: 60000 });
  for (const [verb, a, b] of TO_FIRST_ITEM) {
    if (verb === "wait") await sleep(a * 1000);
    else if (verb === "tapAt") await touchAt(page, a, b);
    else await touchAt(page, ...(await nodeCentre(page, a)));
  }
  const got = Buffer.from(await page.screenshot({ clip: { x: 0, y: 0, ...DESIGN } }));
  fs.writeFileSync(path.join(shotsDir, "first-item.png"), got);
  fs.writeFileSync(path.join(shotsDir, "first-item-desktop.png"), want);
  const share = await differingShare(page, got, want);
  assert.ok(share < 0.03, `${(share * 100).toFixed(2)}% of the pixels differ from the ` +
            `desktop's shot (shots in ${shotsDir})\n${lines.slice(-20).join("\n")}`);
  await ctx.close();
});

test("a second finger does not end the first one's press; the language is the browser's",
     async () => {
  const { page, ctx, lines } = await open("?verbose=1", DESIGN);
  await page.waitForFunction(() => window.tenroomsFirstFrameMs, { timeout: 60000 });
  await sleep(2000);
  // The host's language answer, from navigator.languages through the locale mapping.
  assert.ok(lines.some((l) => /jni:en_US/.test(l)), lines.join("\n"));
  const before = await page.evaluate(
    () => Module.ccall("tenrooms_node_x", "number", ["string"], ["guanka1_9"]));
  assert.ok(Number.isNaN(before), "the level select is there before Start was pressed");
  const start = await toPage(page, ...(await nodeCentre(page, "kaishiyouxi_3")));
  const a = { x: start.x, y: start.y, id: 1 };
  const b = { x: 700, y: 100, id: 2 };
  const cdp = await page.createCDPSession();
  // Finger 1 on Start; finger 2 down and up elsewhere; then finger 1 lifts on Start.
  for (const [type, points] of [["touchStart", [a]], ["touchStart", [a, b]], ["touchEnd", [a]],
                                ["touchEnd", []]]) {
    await cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
    await sleep(100);
  }
  await sleep(1500);
  await nodeCentre(page, "guanka1_9");  // the level select opened
  await ctx.close();
});

test("walkthroughs play inside the page", async (t) => {
  const cases = [
    ["room1.play", "?play=room1.play&level=1&lang=EN"],
    ["room4.play", "?play=room4.play&level=4&lang=EN&seed=4"],
    ["room9.play", "?play=room9.play&level=9&lang=EN&seed=9"],
    // The whole game from the title screen, in the browser's language (English here).
    ["game.play", "?play=game.play&seed=4", 600000],
  ];
  for (const [name, query, ms] of cases) {
    await t.test(name, () => playInPage(query, ms));
  }
});

test("a room's door is kept across a reload: the next room is open", async () => {
  const ctx = await browser.createBrowserContext();
  const first = await open("?play=room1.play&level=1&lang=EN&save=1", { context: ctx });
  const v1 = await waitForLine(first.lines, /^tenrooms-web: walkthrough .*: (passed|FAILED)/);
  assert.match(v1, /passed/, first.lines.slice(-20).join("\n"));
  // Every save was written through by itself (nobody asked the page to): once the last
  // write has landed, a reload finds them.
  await first.page.waitForFunction(() => Module.savesWritten > 0 && !Module.savesPending(),
                                   { timeout: 30000 });
  const lines = [];
  first.page.on("console", (m) => lines.push(m.text()));
  await first.page.goto(base + "?play=web/level2_open.play&save=1", { waitUntil: "load" });
  const v2 = await waitForLine(lines, /^tenrooms-web: walkthrough .*: (passed|FAILED)/);
  assert.match(v2, /passed/, lines.slice(-20).join("\n"));
  await ctx.close();
});

test("bad input gets a word on the console and in the page", async (t) => {
  await t.test("a missing walkthrough", async () => {
    const { page, ctx, lines } = await open("?play=nosuch.play");
    await waitForLine(lines, /cannot read script/);
    await page.waitForFunction(() => !document.getElementById("problem").hidden);
    const text = await page.$eval("#problem", (e) => e.textContent);
    assert.match(text, /nosuch\.play/);
    await ctx.close();
  });
  await t.test("a damaged store in IndexedDB", async () => {
    const ctx = await browser.createBrowserContext();
    const first = await open("", { context: ctx });
    await first.page.waitForFunction(() => document.getElementById("status").hidden,
                                     { timeout: 60000 });
    await first.page.evaluate(
      () => new Promise((resolve) => {
        FS.writeFile("/data/UserDefault.xml", "<?xml version=\"1.0\"?><userDefaultRoot><lv1>");
        Module.onTenroomsSaved = resolve;
        Module.persistSaves();
      }));
    const lines = [];
    first.page.on("console", (m) => lines.push(m.text()));
    await first.page.reload({ waitUntil: "load" });
    await waitForLine(lines, /UserDefault\.xml/);
    await first.page.waitForFunction(() => !document.getElementById("problem").hidden);
    await ctx.close();
  });
  await t.test("a data file that does not load", async () => {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    const lines = [];
    page.on("console", (m) => lines.push(m.text()));
    await page.setRequestInterception(true);
    page.on("request", (r) =>
      r.url().endsWith("/tenrooms.data") ? r.respond({ status: 404, body: "gone" }) : r.continue());
    await page.goto(base, { waitUntil: "load" });
    await page.waitForFunction(() => !document.getElementById("problem").hidden,
                               { timeout: 30000 });
    const text = await page.$eval("#problem", (e) => e.textContent);
    assert.match(text, /could not load/);
    assert.ok(lines.some((l) => /could not load/.test(l)), lines.join("\n"));
    await ctx.close();
  });
});
