// The page of an app of the sample suite: its name is the document's title.
"use strict";
(function () {
  const D = window.orlithDesktop;
  const main = document.createElement("main");
  main.innerHTML = "<h1></h1><p>An app of the sample suite, in a window of its own.</p>" +
    '<button id="hub">Show the hub</button><button id="close">Close this window</button>';
  main.querySelector("h1").textContent = document.title;
  document.body.appendChild(main);
  document.getElementById("hub").addEventListener("click", () => D.windows.focusHub());
  document.getElementById("close").addEventListener("click", () => D.windows.closeSelf());
})();
