(function (rules, paused) {
  var host = String(location.hostname).toLowerCase();
  if (host.charAt(host.length - 1) === '.') host = host.slice(0, -1);
  for (var i = 0; i < paused.length; i++) {
    if (host === paused[i] || host.endsWith('.' + paused[i])) return;
  }
  // One rule at a time: a selector the engine refuses (an unclosed comment
  // or bracket) is skipped instead of swallowing the rules after it.
  var sheet = null;
  for (var j = 0; j < rules.length; j++) {
    if (rules[j].host !== host) continue;
    if (sheet === null) sheet = new CSSStyleSheet();
    try {
      sheet.insertRule(rules[j].selector + '{display:none!important}', sheet.cssRules.length);
    } catch (refused) {
      // not a selector this engine accepts
    }
  }
  if (sheet === null || sheet.cssRules.length === 0) return;
  document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
})
