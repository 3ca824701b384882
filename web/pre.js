// Runs inside the module before the program starts: the saves' folder /data lives in
// the browser's IndexedDB, read back before main and written through after every
// atomic save (a file renamed into place) and when the page is hidden.
(function () {
  "use strict";
  const kData = "/data";
  Module["preRun"] = Module["preRun"] || [];
  Module["preRun"].push(function () {
    // The language is the browser's, read through the same locale mapping as elsewhere.
    const lang = (navigator.languages && navigator.languages[0]) || navigator.language || "";
    if (lang) ENV["LANG"] = lang.replace(/-/g, "_") + ".UTF-8";
    ENV["TENROOMS_ASSETS"] = "/res";

    FS.mkdir(kData);
    FS.mount(IDBFS, {}, kData);
    addRunDependency("tenrooms-saves");
    FS.syncfs(true, function (err) {
      if (err) {
        Module["printErr"]("tenrooms-web: the saves in IndexedDB cannot be read (" + err +
                           "): starting without them");
      }
      removeRunDependency("tenrooms-saves");
    });

    let syncing = false;
    let again = false;
    function persist() {
      if (syncing) {
        again = true;
        return;
      }
      syncing = true;
      FS.syncfs(false, function (err) {
        syncing = false;
        if (err) Module["printErr"]("tenrooms-web: saving to IndexedDB failed (" + err + ")");
        else Module["savesWritten"] = (Module["savesWritten"] || 0) + 1;
        if (again) {
          again = false;
          persist();
        } else if (Module["onTenroomsSaved"]) {
          Module["onTenroomsSaved"]();
        }
      });
    }
    Module["persistSaves"] = persist;
    // True while a write to IndexedDB is under way or asked for.
    Module["savesPending"] = function () {
      return syncing || again;
    };
    // Every file the game writes lands through a rename of its finished copy.
    const rename = FS.rename;
    FS.rename = function (from, to) {
      const r = rename.apply(this, arguments);
      if (String(to).startsWith(kData + "/")) persist();
      return r;
    };
    const unlink = FS.unlink;
    FS.unlink = function (path) {
      const r = unlink.apply(this, arguments);
      if (String(path).startsWith(kData + "/")) persist();
      return r;
    };
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "hidden") persist();
    });
    window.addEventListener("pagehide", persist);
  });
})();
