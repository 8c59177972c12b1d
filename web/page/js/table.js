// What the core knows without files, asked once of a core kept for such
// questions: the release table (length, ver, name, list, choice of each),
// the file names, the release of a length, what a menu answer chooses and
// the advice for a list that is not there.

let releases = null;
let tableCore = null;
let fileNames = null;

export async function releaseTable() {
  if (!releases) {
    tableCore = await zelvik_list({ noInitialRun: true });
    releases = JSON.parse(tableCore.ccall('zelvik_releases', 'string', [], []));
    fileNames = JSON.parse(tableCore.ccall('zelvik_names', 'string', [], []));
  }
  return releases;
}

// The releases, once releaseTable has asked for them; null before.
export const knownReleases = () => releases;

// The names of the files, as the core knows them: game (game.dat, which
// the programs open), backup (GAME.BAK) and temp, the name GAME.BAK is
// written under before it takes its name, as zelvik-list backup does.
export const names = () => fileNames;

export const releaseOfList = (lower) => releases.find((r) => r.list === lower);

export const releaseOfLength = (n) => {
  const ver = tableCore.ccall('zelvik_release', 'number', ['number'], [n]);
  return releases.find((r) => r.ver === ver);
};

export const listOfAnswer = (typed) => {
  const ver = tableCore.ccall('zelvik_answer', 'number', ['string'], [typed]);
  const r = releases.find((x) => x.ver === ver);
  return r ? r.list : null;
};

// What to do about a list that is not there, in the README's words.
export const missingAdvice = (list) => tableCore.ccall('zelvik_missing_advice', 'string', ['string'], [list]);
