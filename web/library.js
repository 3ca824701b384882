// JavaScript helpers the module must carry: SDL's audio resumes the browser's sound at the
// first gesture through autoResumeAudioContext and calls back through dynCall.
mergeInto(LibraryManager.library, {
  tenrooms_web_helpers__deps: ["$autoResumeAudioContext", "$dynCall"],
  tenrooms_web_helpers: function () {},
});
