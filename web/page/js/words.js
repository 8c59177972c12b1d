// What the page says of a check's verdict, a missing list, a refused
// update and a failed write.

import { releaseOfList } from './table.js';

// A count with its thousands grouped by commas, as toLocaleString('en')
// writes it, without the locale data: the first use of that costs a
// progress line tens of milliseconds.
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ',');

export const bytesOf = (done, total) => `${grouped(done)} of ${grouped(total)} bytes`;

// The advice for a list that the check found missing, or that the
// answer to the menu picks and is not there, with what the folder tells:
// a list with an extension Windows hides.
function missingWords(s, l, f, answered) {
  const name = l.path;
  const r = releaseOfList(name);
  const why = `for release ${r ? r.name : '?'}, which ${answered ? 'your answer' : 'the length of GAME.DAT'} names`;
  if (s.dir) {
    let w = `there is no ${name} here: zelvik-update reads that list ${why}. What to do: ${l.advice}`;
    if (f.near[name]) w += `. This folder holds ${f.near[name]}: rename it to exactly ${name}`;
    return w;
  }
  if (!s.listFile) return `no change list was chosen: zelvik-update reads ${name} ${why}. What to do: choose ${name}`;
  const own = s.listFile.name.toLowerCase() === s.listAs;
  return `zelvik-update reads ${name} ${why}, and the list chosen, ${s.listFile.name}, is ` +
         `${own ? '' : `read as ${s.listAs}, `}the list of release ${releaseOfList(s.listAs).name}. ` +
         `What to do: choose ${name}`;
}

// A list the updater would not apply at all: it refuses it, or it is
// not there. For these the page offers no update.
export const stops = (l) => l.missing !== undefined || l.verdict === 'refused';

// The check's verdict, in words, and whether an update is offered (and
// with what warning).
export function judge(s, report, f) {
  if (report.why) return { words: report.why, update: 'none' };
  const lists = report.lists;
  if (lists.length === 0) {
    return { words: 'there is no change list beside GAME.DAT. What to do: ' + report.advice, update: 'none' };
  }
  const one = (l) => {
    if (l.missing) return missingWords(s, l, f);
    if (l.why) return l.path + ': ' + l.why;
    if (l.verdict === 'refused') return l.path + ': ' + l.words + '. What to do: ' + l.advice;
    return l.path + ': ' + l.words;
  };
  let words;
  if (lists.length === 1) {
    words = one(lists[0]);
  } else {
    words = report.fitting.join('; ');
  }
  const update = report.fits ? 'fits' : lists.some((l) => !stops(l)) ? 'anyway' : 'none';
  return { words, update };
}

// Why a write failed, in words that name the kind of failure.
export function storageWords(e) {
  switch (e && e.name) {
    case 'QuotaExceededError':
      return 'the browser has no room for it (the disk is full, or the storage the browser allows ' +
             'this page is used up): free some space and try again';
    case 'NotAllowedError':
    case 'SecurityError':
      return 'the browser was not allowed to write into the folder: allow it when the browser asks, ' +
             'or choose the folder again';
    case 'NoModificationAllowedError':
      return 'the file cannot be written now: it is read-only, or another program or tab is writing ' +
             'it; make it writable or close the other one, and try again';
    case 'NotFoundError':
      return 'the file is no longer there (was it moved or renamed?): choose the folder again';
    case 'NotReadableError':
      return 'the file cannot be read, or it changed since it was chosen: choose it again';
    default:
      return 'the browser says: ' + ((e && e.message) || String(e));
  }
}

// Why GAME.DAT could not be read for its write, as a read of it ended
// with the browser's NotReadableError: it changed since it was chosen, or
// (changed false) it did not, and the browser itself refused the read.
export function unreadableWords(changed) {
  return changed ? 'it changed since it was chosen: choose it again'
                 : 'the browser could not read it, although it did not change: free some space and try ' +
                   'again, or update it with the console programs (zelvik-list backup, then zelvik-update)';
}

export function updateRefusedWords(s, status, checked, f, asks) {
  if (status === 2) {
    return 'Nothing was written: no release was chosen. Choose Update GAME.DAT again and answer 1, 2 or 3.';
  }
  if (checked && checked.missing) return 'Nothing was written: ' + missingWords(s, checked, f, asks) + '.';
  if (checked && checked.verdict === 'refused') {
    return `Nothing was written: zelvik-update refused ${checked.path}. What to do: ${checked.advice}.`;
  }
  return 'Nothing was written: zelvik-update stopped with the message above.';
}
