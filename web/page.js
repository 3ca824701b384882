// The page around the game's module: what it plays (from the address), where it keeps
// its saves, what it tells the player when something goes wrong, and sound on the
// first tap.
(function () {
  "use strict";
  const params = new URLSearchParams(location.search);
  const status = document.getElementById("status");
  const problem = document.getElementById("problem");

  function showProblem(text) {
    console.error("tenrooms: " + text);
    problem.hidden = false;
    problem.textContent += (problem.textContent ? "\n" : "") + text;
    status.hidden = true;
  }

  // The module's own arguments: a walkthrough (?play=room1.play), or a room at once
  // (?level=N, with ?lang=EN), or the title screen.
  const args = ["--data-dir", "/data"];
  const play = params.get("play");
  if (play !== null) {
    if (!/^(web\/)?[A-Za-z0-9_.-]+\.play$/.test(play)) {
      showProblem("?play= needs the name of a walkthrough such as room1.play, not \"" +
                  play.slice(0, 80) + "\"");
    }
    // A walkthrough plays on a fresh store of its own unless ?save=1 keeps the page's.
    if (!params.get("save")) args.length = 0;
    args.push("--play", "/scripts/" + play);
  }
  if (params.get("level")) {
    args.push("--level", params.get("level"));
    if (params.get("lang")) args.push("--lang", params.get("lang"));
  }
  if (params.get("seed")) args.push("--seed", params.get("seed"));
  if (params.get("verbose")) args.push("--verbose");

  let lastErrors = [];
  window.Module = {
    canvas: document.getElementById("canvas"),
    arguments: args,
    print: (line) => console.log(line),
    printErr: (line) => {
      console.warn(line);
      lastErrors.push(line);
      if (lastErrors.length > 8) lastErrors.shift();
      // The store or the saves cannot be used: the game plays on, and says so once.
      if (/saving is off|store file .*cannot be read|store not saved/.test(line)) showProblem(line);
    },
    setStatus: (text) => {
      if (!text) {
        status.hidden = true;
        return;
      }
      status.textContent = text.replace(/\(\d+\/\d+\)/, "").trim() || "Loading…";
    },
    monitorRunDependencies: () => {},
    // main has started the frame loop: the frame after next is the title's first on show.
    postRun: [() => requestAnimationFrame(() => requestAnimationFrame(() => {
      window.tenroomsFirstFrameMs = Math.round(performance.now());
      console.log("tenrooms-web: first frame " + window.tenroomsFirstFrameMs + " ms after the start");
    }))],
    onAbort: (what) => showProblem("the game stopped: " + what),
    // Called by the program when main ends (a walkthrough, or a run that could not start).
    onTenroomsExit: (rc) => {
      window.tenroomsExit = rc;
      if (play !== null) {
        const line = rc === 0 ? "walkthrough " + play + ": passed"
                              : "walkthrough " + play + ": FAILED (" + rc + ")";
        console.log("tenrooms-web: " + line);
        if (rc === 0) {
          status.hidden = false;
          status.textContent = line;
        } else {
          showProblem(line + "\n" + lastErrors.join("\n"));
        }
      } else if (rc !== 0) {
        showProblem("the game could not start (" + rc + ")\n" + lastErrors.join("\n"));
      }
    },
  };

  window.addEventListener("error", (e) => {
    showProblem("the game could not load: " + (e.message || e.error || "unknown error"));
  });
  window.addEventListener("unhandledrejection", (e) => {
    showProblem("the game could not load: " + (e.reason && e.reason.message || e.reason));
  });
  // The module script itself (tenrooms.js) failed to arrive.
  document.addEventListener("DOMContentLoaded", () => {
    const script = document.querySelector('script[src="tenrooms.js"]');
    if (script) script.addEventListener("error", () => showProblem("tenrooms.js did not load"));
  });

  // Browsers start sound only after a gesture: the first tap, click or key resumes it.
  function resumeSound() {
    const sdl = window.Module && window.Module.SDL2;
    const ctx = sdl && sdl.audioContext;
    if (ctx && ctx.state !== "running") ctx.resume();
    if (!ctx || ctx.state === "running") return;
  }
  for (const ev of ["pointerdown", "touchend", "mousedown", "keydown"]) {
    window.addEventListener(ev, resumeSound, { capture: true, passive: true });
  }
})();
