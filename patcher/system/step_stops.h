// A run cut short or held at one of its steps, as the tests of a backup or
// a restore ask: ended there as a kill or a closed window ends it, or held
// there while another program runs beside it.
#ifndef ZELVIK_STEP_STOPS_H
#define ZELVIK_STEP_STOPS_H

// Ends the process at once, as a kill would: what the C streams hold is
// written first, and nothing else runs (no destructor, no exit handler).
// Returns only in a browser, where nothing can end the program.
void end_as_killed();

// Makes the file mark in the current folder and waits until a file go is
// there, looking every few milliseconds.
void wait_for_file(const char* mark, const char* go);

// Counts the steps of a run: at the pause_at-th it makes "paused" and waits
// for "go"; at the stop_at-th it ends as killed. 0: at none.
class step_stops {
  public:
    step_stops(long stop_at, long pause_at) : stop_at(stop_at), pause_at(pause_at) {}
    // Whether any step is to be stopped or held at.
    explicit operator bool() const { return stop_at || pause_at; }
    // One more step done.
    void reached();

  private:
    long stop_at, pause_at, done = 0;
};

#endif
