// The runs: a check, an update, an undo and a restore, each from the files
// as they are now, and one run at a time.
// (One part of the page's script: the build joins web/page/js/*.js into
// app.js, in the order web/CMakeLists.txt gives, all in one scope.)

// Starts a run unless one is going on: nothing else starts meanwhile.
function start(f) {
  return async (...args) => {
    if (busy) return 'busy';
    busy = true;
    render();
    try {
      await releaseTable();
      await f(...args);
    } catch (e) {
      show('\n' + String(e) + '\n');
      setVerdict('Something went wrong: ' + storageWords(e) + '. Nothing was written.');
      focusNext = 'verdict';
    } finally {
      busy = false;
      writing = 0;
      progress.done();
      render();
      if (focusNext) $(focusNext).focus();
      focusNext = null;
      spareWhenIdle();
    }
    return 'done';
  };
}

// A new folder or pair of files: everything of the one before is dropped.
function fresh(what) {
  consoleEl.textContent = '';
  hideDownload();
  $('menu').hidden = true;
  setVerdict('');
  session = Object.assign({ report: null, judged: null, hasLists: false, answer: null, updated: null,
                            offerRestore: false, restoreAnyway: false, restoreList: '', madeBackup: false,
                            confirmed: null, undone: null }, what);
  render();
  return session;
}

async function check(s, f) {
  progress.set(null, 'zelvik-list check is running…');
  for (const note of f.notes) show(note);
  show('$ zelvik-list check\n');
  const run = await listCore(f);
  const report = ask(run, 'zelvik_check', names.game);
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
async function freshChecked(s, ahead) {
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
const asChecked = (s, f) => f.print === s.checked && f.content === s.checkedContent;

function gone(s) {
  s.report = null;
  s.offerRestore = false;
  setVerdict('GAME.DAT is no longer in this folder (was it moved or renamed?): choose the game folder again. ' +
             'Nothing was written.');
}

// The list an answer to the menu picks, as the check saw it; a list that
// is not there was not checked, and is missing.
function checkedList(s, list) {
  const l = s.report.lists.find((x) => x.path === list);
  if (l) return l;
  return { path: list, missing: true, advice: tableCore.ccall('zelvik_missing_advice', 'string', ['string'], [list]) };
}

// The updater, run once. When the length of GAME.DAT is none of the
// releases it will ask which release this is: the page asks first, gives
// the answer up front, and shows it where the updater read it. An answer
// that picks a list the check found not to fit stops before the updater
// runs, as the check's verdict does, and the update is then offered
// "anyway", with that answer.
async function update(s) {
  // The bytes the run will read are read, and its core made, while the
  // lists are read and the player answers the menu. A list that fits and
  // changes bytes is written: its backup's copy is made meanwhile too,
  // from when the list is known (GAME.DAT's length names it, or the
  // answer does), and takes the name GAME.BAK only when the run wrote,
  // before GAME.DAT's new bytes are put in place.
  let ahead = null;
  const copy = { early: null };
  try {
    const { f, gone: missing, stop, again } = await freshChecked(s, (g) => {
      ahead = updaterAhead(g);
      const r = releaseOfLength(g.game.size);
      if (r) copy.early = copyAhead(s, g, r.list);
    });
    // A run made ahead on the plan of lists that turned out to hold other
    // bytes is dropped: the check made the plan again.
    if (again && ahead) {
      await ahead.drop();
      ahead = null;
    }
    if (missing) return gone(s);
    if (stop) return;
    if (!ahead) ahead = updaterAhead(f);
    await updateWith(s, f, ahead, copy);
  } finally {
    // The copy, unless it took the name GAME.BAK, is not left behind: the
    // run wrote nothing, stopped or failed.
    await dropBackupCopy(s, copy.early);
  }
}

// The backup's copy begun for a list the check found to fit and to change
// bytes, written into a folder; else null.
function copyAhead(s, f, list) {
  const l = checkedList(s, list);
  return s.dir && l.fits && l.change > 0 ? backupAhead(s, f) : null;
}

// The update once its files are read: the menu, then the run. copy.early:
// the backup's copy, begun already or once the answer is known.
async function updateWith(s, f, ahead, copy) {
  const asks = !releaseOfLength(f.game.size);
  let answer = '';
  if (asks) {
    if (s.answer !== null) {
      answer = s.answer;
    } else if (s.confirmed) {
      answer = s.confirmed.answer;
    } else {
      show('$ zelvik-update\n');
      answer = await askMenu(s, 'update');
      progress.start('zelvik-update is running…');
    }
  }
  const list = asks ? listOfAnswer(answer) : releaseOfLength(f.game.size).list;
  const checked = list && checkedList(s, list);
  const confirmed = s.confirmed && s.confirmed.list === list;
  s.confirmed = null;
  // (A button that said "anyway" was that confirmation already.)
  const offered = s.judged.update;
  if (asks && checked && !checked.fits && !stops(checked) && !confirmed && s.answer === null && offered === 'fits') {
    show(`(your answer picks ${list}, which the check found not to fit: the page has not run zelvik-update)\n\n`);
    setVerdict(`The check says: ${list}: ${checked.words}. Your answer, ${answer}, picks that list: updating may ` +
               'write wrong bytes into GAME.DAT; do it only if you are sure. Nothing has been written yet.');
    s.confirmed = { answer, list };
    // (Nothing of this run goes on after it.)
    await ahead.drop();
    return;
  }
  if (!asks || s.answer !== null || confirmed) show('$ zelvik-update\n');
  progress.set(null, 'zelvik-update is running…');
  const anyway = !(checked && checked.fits);
  const words = checked ? (checked.words || checked.why || '') : '';
  if (!copy.early && !anyway) copy.early = copyAhead(s, f, list);
  const run = await ahead.ready(asks ? answer + '\n' : '');
  progress.set(null, 'zelvik-update is running…');
  const r = runMain(run, []);
  let shown = r.out;
  if (r.readAt !== null) shown = shown.slice(0, r.readAt) + answer + '\n' + shown.slice(r.readAt);
  if (r.status !== 0) {
    show(shown + '\n');
    setVerdict(updateRefusedWords(s, r.status, checked, f, asks));
    return;
  }
  if (await finish(s, f, r, shown, 'update', anyway ? { list, words } : null, copy.early) === true) {
    // An update the check advised against cannot be undone from the
    // list: the present values it names are not what the file held. (A
    // run that wrote nothing made no update to speak of.)
    s.updated = { list, anyway, words };
  }
}

async function undo(s) {
  const f = await readFresh(s);
  if (!f.game) return gone(s);
  if (asChecked(s, f)) f.plan = s.plan;
  if (s.updated && s.updated.anyway) return refuseUndo(s, f);
  progress.set(null, 'zelvik-list undo is running…');
  const run = await listCore(f);
  let list = s.updated && s.updated.list;
  if (!list) {
    const plan = ask(run, 'zelvik_undo_list', names.game);
    if (!plan.list) {
      setVerdict('Nothing was written: Undo finds no list to take back, since ' + plan.why + '.');
      return;
    }
    list = plan.list;
  }
  show('$ zelvik-list undo ' + list + '\n');
  const r = runMain(run, ['undo', list]);
  if (r.status !== 0) {
    show(r.out + '\n');
    const checked = s.report && s.report.lists && s.report.lists.find((l) => l.path === list);
    if (r.status === 3 && checked && checked.verdict === 'no_records') {
      setVerdict(`Nothing was written: there is nothing to undo, since ${list} holds no record (its message is ` +
                 'above).');
    } else if (r.status === 3) {
      // Its own words say why (conflicts, a damaged trailer, ...): the page
      // does not guess.
      await offerRestore(s, f, `Nothing was written: zelvik-list undo refused to undo ${list} (its message above ` +
                               'says why)', list);
    } else {
      setVerdict('Nothing was written: zelvik-list undo stopped with the message above.');
    }
    return;
  }
  s.undone = list;
  if (await finish(s, f, r, r.out, 'undo', null)) s.updated = null;
}

// After an update the check advised against, Undo would write the list's
// present values, which that GAME.DAT did not hold.
function refuseUndo(s, f) {
  show(`(the page does not run zelvik-list undo ${s.updated.list}: the update was made although the check ` +
       `said "${s.updated.words}", so the list's present values are not the bytes GAME.DAT held)\n\n`);
  return offerRestore(s, f, 'Nothing was written: Undo would put back the present values of ' + s.updated.list +
                            ', which GAME.DAT did not hold before the update', s.updated.list);
}

// The list whose trailer judges GAME.BAK: the one updated last, or the
// one the updater reads for this GAME.DAT.
// The list that judges GAME.BAK: the one named, or the one the last update
// ran; '' leaves it to the core, which takes it by the rule the console
// programs take it by.
function listOf(s, f, list) {
  if (list) return list;
  if (s.updated && s.updated.list) return s.updated.list;
  return '';
}

// The list that judges GAME.BAK before a write: the one written anyway,
// or as listOf says.
const backupList = (s, f, anyway) => (anyway ? anyway.list : listOf(s, f, s.undone));

// Whether the GAME.BAK in the folder is the one this page made before its
// first write into it, untouched since: GAME.DAT as it was, whatever a
// list's trailer says of that.
async function pageMadeBackup(s, f) {
  if (!s.madeBackup || !f.backup) return false;
  const bak = await f.backup.getFile();
  return bak.size === s.madeBackup.size && bak.lastModified === s.madeBackup.lastModified;
}

// After a run that wrote nothing (a refused undo): GAME.BAK is offered
// when it is a backup, or the copy this page made; anything else is named
// for what it is and not offered. "Anyway" is offered only to a player who
// chose Restore (restoreBackup), never here.
async function offerRestore(s, f, why, list) {
  s.offerRestore = false;
  s.restoreAnyway = false;
  if (!s.dir || !f.backup) {
    setVerdict(why + '. There is no GAME.BAK in the folder to restore' +
               (s.dir ? '' : ' (the page writes into no folder here)') + '.');
    return;
  }
  s.restoreList = listOf(s, f, list);
  const mine = await pageMadeBackup(s, f);
  const j = mine ? null : await judgeBackup(f, s.restoreList);
  if (!mine && !j.backup) {
    setVerdict(`${why}. ${j.words}, so the page does not offer to put it back over GAME.DAT.`);
    return;
  }
  s.offerRestore = true;
  setVerdict(`${why}. GAME.BAK is ` + (mine ? 'the copy the page made before its first write into this folder, ' +
                                              'GAME.DAT as it was then'
                                            : `a copy that was in the folder already, and the page finds: ${j.words}`) +
             '. Restore GAME.BAK puts it back over GAME.DAT, byte for byte.');
}

// GAME.BAK back over GAME.DAT, whole, once GAME.DAT is still there and
// GAME.BAK is still what the player was told it is; one that changed
// since it was offered is named, and then offered "anyway", unless it is
// no copy of anything (empty, or GAME.DAT itself).
async function restoreBackup(s) {
  const f = await readFresh(s);
  if (!f.game) return gone(s);
  if (!f.backup) {
    s.offerRestore = false;
    setVerdict('There is no GAME.BAK in the folder any more. Nothing was written.');
    return;
  }
  const mine = await pageMadeBackup(s, f);
  const j = mine ? { backup: true, file: await f.backup.getFile() } : await judgeBackup(f, s.restoreList);
  if (!j.backup && !s.restoreAnyway) {
    if (!j.anyway) {
      s.offerRestore = false;
      setVerdict(`Nothing was written: ${j.words}, so the page does not put it back.`);
      return;
    }
    s.restoreAnyway = true;
    setVerdict(`Nothing was written: GAME.BAK changed since it was offered. ${j.words}: Restore GAME.BAK anyway ` +
               'puts it over GAME.DAT all the same, byte for byte; do it only if you are sure.');
    return;
  }
  if (!j.backup && !j.anyway) {
    s.offerRestore = false;
    s.restoreAnyway = false;
    setVerdict(`Nothing was written: ${j.words}, so the page does not put it back.`);
    return;
  }
  show(`(the page puts GAME.BAK back over GAME.DAT${j.backup ? '' : ', although ' + j.words})\n`);
  try {
    await writeFile(f.handle, newGame(j.file, []), null, 'GAME.DAT from GAME.BAK');
  } catch (e) {
    show('(the page could not write GAME.DAT: it is as it was)\n\n');
    setVerdict('GAME.DAT could not be written and is as it was: ' + storageWords(e) + '.');
    return;
  }
  show(`(GAME.DAT is GAME.BAK again: ${j.file.size.toLocaleString('en')} bytes)\n\n`);
  setVerdict('Done: GAME.DAT in your folder is GAME.BAK again, byte for byte.');
  s.offerRestore = false;
  s.restoreAnyway = false;
  s.updated = null;
}

function afterCheck(s) {
  focusNext = s.judged && s.judged.update === 'fits' ? 'update' : 'verdict';
}
