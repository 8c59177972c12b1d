// Put before the Node programs' own script (--pre-js). Their file system
// makes /dev/random and /dev/urandom as it starts and asks then for a
// random source, which Node gives by loading its web crypto: some
// milliseconds of every run. The programs never read those devices, so the
// source given here loads Node's crypto module on its first use only.
var crypto = { getRandomValues: (a) => require('crypto').randomFillSync(a) };
