// The check, and the files read again before every other run: an update
// goes on only on files that are as the check saw them, or checked again.

import { ask, listCore, runMain } from './core.js';
import { readFresh } from './files.js';
import { missingAdvice, names } from './table.js';
import { progress, setVerdict, show } from './view.js';
import { judge, stops } from './words.js';

export async function check(s, f) {
  progress.set(null, 'zelvik-list check is running…');
  for (const note of f.notes) show(note);
  show('$ zelvik-list check\n');
  const run = await listCore(f);
  const report = ask(run, 'zelvik_check', names().game);
  const r = runMain(run, ['check']);
  show(r.out + '\n');
  s.report = report;
  s.checked = f.print;
  s.checkedContent = f.content;
  s.plan = f.plan;
  s.judged = judge(s, report, f);
  s.hasLists = !report.why && report.lists.some((l) => !stops(l));
  s.confirmed = null;
  if (s.judged.update === 'fits') {
    setVerdict('The check says: ' + s.judged.words + '. Nothing has been written yet.');
  } else if (s.judged.update === 'anyway') {
    setVerdict('The check says: ' + s.judged.words + '. Updating may write wrong bytes into GAME.DAT; ' +
               'do it only if you are sure. Nothing has been written yet.');
  } else {
    setVerdict('The check says: ' + s.judged.words + '. Nothing has been written.');
  }
}

// The files again, and the check again when they changed since: an
// update goes on only when the check of the files as they are now fits
// as the one the player saw did. ahead(f), when given, is called with
// files that are as checked (their plan set) while their lists are read.
export async function freshChecked(s, ahead) {
  const f = await readFresh(s, (g) => {
    if (!ahead || !g.game || g.print !== s.checked) return;
    g.plan = s.plan;
    ahead(g);
  });
  if (!f.game) return { f, gone: true };
  if (asChecked(s, f)) {
    f.plan = s.plan;
    return { f };
  }
  const offered = s.judged && s.judged.update;
  show('(GAME.DAT or the list changed since it was checked: the page checks it again)\n');
  // (The plan given while the lists were read was the old check's.)
  f.plan = null;
  await check(s, f);
  return { f, again: true,
           stop: !(s.judged.update === 'fits' || (offered === 'anyway' && s.judged.update === 'anyway')) };
}

// The files are those the check saw: the same names, lengths and times,
// and lists of the same content.
export const asChecked = (s, f) => f.print === s.checked && f.content === s.checkedContent;

export function gone(s) {
  s.report = null;
  s.offerRestore = false;
  setVerdict('GAME.DAT is no longer in this folder (was it moved or renamed?): choose the game folder again. ' +
             'Nothing was written.');
}

// The list an answer to the menu picks, as the check saw it; a list that
// is not there was not checked, and is missing.
export function checkedList(s, list) {
  const l = s.report.lists.find((x) => x.path === list);
  if (l) return l;
  return { path: list, missing: true, advice: missingAdvice(list) };
}

// Where the focus goes after a check: the update, when the check offers
// it plainly; else the verdict.
export const afterCheck = (s) => (s.judged && s.judged.update === 'fits' ? 'update' : 'verdict');
