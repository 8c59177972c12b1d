// The page around the WebAssembly core: it finds GAME.DAT and the change
// lists in the folder the player chose, by the names the console programs
// open, runs zelvik-list check and zelvik-update (or undo) on a GAME.DAT that
// holds only the bytes the lists name (read beforehand, in parts; for a
// made list's trailer the whole file is fed to the core for its digests,
// one part at a time), shows what they print, and writes what they
// changed back into the player's GAME.DAT, all at once when the written
// file is closed. What it does next is decided from data the core gives (the
// release table, the file names, the check's report, the list an undo
// takes back, what a menu answer chooses, what a GAME.BAK is) and from the
// programs' exit statuses, never from their printed words.
//
// One folder (or pair of files) at a time, one run at a time: choosing
// again starts afresh, and while a check, update, undo or restore runs
// nothing else can start. Every run reads GAME.DAT and the lists again.
//
// The parts, each of one job: state.js (what the page holds between runs
// and the sizes it reads and writes in), view.js (the console, the
// verdict, the progress bar, the buttons, the menu, the download),
// gamedat.js (the GAME.DAT a run sees, and the new one made from it),
// core.js (the bridge to the core: its answers and its runs),
// files.js (the player's files found and read), words.js (what the page
// says of a verdict or a failure), writeback.js (GAME.BAK made and
// GAME.DAT written), flows.js (the check, update, undo and restore), and
// main.js (the controls wired).
// (The build joins web/page/js/*.js into app.js, in that order, which
// web/CMakeLists.txt gives, all in one scope.)

// The releases, as the core knows them: length, ver, name, list, choice.
let releases = null;

// The core kept for questions without files (the table, a menu answer).
let tableCore = null;

// An updater's core, run once on a list of warmRecords records made up
// and kept, so that the browser keeps the updater's compiled code.
let warmCore = null;
const warmRecords = 20000;

// The next update's core, made while the page is idle ({ view, made }),
// on a view with no file yet; null once an update took it.
let spareUpdater = null;

// The names of the files, as the core knows them: game (game.dat, which
// the programs open), backup (GAME.BAK) and temp, the name GAME.BAK is
// written under before it takes its name, as zelvik-list backup does.
let names = null;

// What the player chose last, with what the page knows of it; a new
// choice makes a new one.
let session = null;

// A run is going on (its session is the one it started on).
let busy = false;

// The writes of GAME.BAK or GAME.DAT going on (the backup's copy and
// GAME.DAT's write may go on together): while any is, leaving the page
// asks first.
let writing = 0;

// Where the focus goes when the run is over: its verdict, or the next
// thing to do.
let focusNext = null;

// A whole file is read and hashed in parts of this size: the page never
// holds more of it at once (a long GAME.DAT written whole from its parts
// is read in halves of it, two held at once), and the progress bar moves. A file is written
// from a Blob in larger parts, which the browser reads itself.
const partMax = 8 << 20;
const writePart = 32 << 20;

// The bytes a run may read of a GAME.DAT of at most inPlaceMax bytes are
// read beforehand in blocks: spans closer than this are read as one block,
// of at most partMax bytes.
const blockGap = 65536;

// Blocks closer together than this on average are read in one pass, by
// this many streams side by side.
const streamPer = 512 << 10;
const streams = 4;
// A read into the page's own buffer that has not ended after this many
// ms is given up, and the file read another way (partsOf): a part
// takes some milliseconds.
const readStall = 2000;
// A list this long or longer is read by as many streams.
const listStreamed = 4 << 20;

// More spans than this are written as one write of the whole file.
const manySpans = 64;

// For an in-place write the browser first copies the whole file; past
// this length GAME.DAT is written whole instead, from parts of itself
// with the changes put over them, in one pass; and a run's view of it
// holds only the pieces the lists' positions lie in (gamedat.js).
const inPlaceMax = 32 << 20;
