// What the player sees: the console the programs print into, the verdict,
// the progress bar, the buttons, the menu and the download link.

import { knownReleases } from './table.js';

export const $ = (id) => document.getElementById(id);
export const consoleEl = $('console');

export function show(text) {
  consoleEl.textContent += text;
  consoleEl.scrollTop = consoleEl.scrollHeight;
}

export function setVerdict(text) {
  $('verdict').textContent = text;
}

// The progress of long work: shown once it has taken half a second.
let shownSoon = null;
export const progress = {
  start(label) {
    this.set(null, label);
    clearTimeout(shownSoon);
    shownSoon = setTimeout(() => { $('progress').hidden = false; }, 500);
  },
  // fraction null: not known.
  set(fraction, label) {
    if (label) $('progress-label').textContent = label;
    const bar = $('progress-bar');
    if (fraction === null) bar.removeAttribute('value');
    else bar.value = fraction;
  },
  done() {
    clearTimeout(shownSoon);
    $('progress').hidden = true;
  },
};

// The controls as the session s allows them; busy: a run is going on.
export function render(s, busy) {
  for (const id of ['pick-folder', 'game-file', 'list-file', 'use-files', 'make', 'join', 'make-old-folder',
                    'make-new-folder']) $(id).disabled = busy;
  const ready = !busy && s && s.report && !s.report.why;
  $('update').disabled = !(ready && s.judged.update !== 'none');
  $('update').textContent = s && ((s.judged && s.judged.update === 'anyway') || s.confirmed)
    ? 'Update GAME.DAT anyway' : 'Update GAME.DAT';
  $('undo').disabled = !(ready && s.hasLists);
  $('restore').hidden = !(s && s.offerRestore);
  $('restore').textContent = s && s.restoreAnyway ? 'Restore GAME.BAK anyway' : 'Restore GAME.BAK';
  $('restore').disabled = busy;
}

export function hideDownload() {
  const link = $('download-link');
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  $('download').hidden = true;
}

export function offerDownload(s, after) {
  hideDownload();
  const link = $('download-link');
  link.href = URL.createObjectURL(after);
  link.download = s.gameFile.name;
  $('download').hidden = false;
}

// Asks which release GAME.DAT (or, for why 'list', the chosen list) is,
// with the updater's answers.
export function askMenu(s, why) {
  return new Promise((resolve) => {
    const form = $('menu');
    const rows = $('menu-rows');
    $('menu-lead').textContent = why === 'list'
      ? `The name of the change list, ${s.listFile.name}, names no release, and the length of GAME.DAT is not ` +
        'the length of a release: which release is the list for?'
      : 'The length of GAME.DAT is not the length of a release it knows, so zelvik-update asks which ' +
        'release you have:';
    rows.textContent = '';
    for (const r of [...knownReleases()].sort((a, b) => a.choice - b.choice)) {
      const li = document.createElement('li');
      li.textContent = `${r.choice}: release ${r.name} (GAME.DAT of ${r.length.toLocaleString('en')} bytes)`;
      rows.appendChild(li);
    }
    progress.done();
    // What the last run ended with is not this run's word.
    setVerdict('');
    form.hidden = false;
    $('answer').value = '';
    $('answer').focus();
    const answered = (typed) => {
      form.hidden = true;
      form.onsubmit = null;
      form.onkeydown = null;
      resolve(typed);
    };
    form.onsubmit = (e) => {
      e.preventDefault();
      answered($('answer').value.trim());
    };
    // Escape answers as 0 does: none of these releases, stop.
    form.onkeydown = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      answered('0');
    };
  });
}
