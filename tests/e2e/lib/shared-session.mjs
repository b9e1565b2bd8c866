// A page shared by several tests of one file. Loading the program's page
// costs seconds of the browser's time each time (its style compiler and the
// map), so tests that can start from where the one before left the page use
// one load: `get()` opens it at the first call (`open()` gives a session
// with a `close`), every later call answers the same session, and `close()`
// ends it, in the file's `after`.
export function sharedSession(open) {
  let opened = null;
  return {
    get: () => (opened ??= open()),
    async close() {
      const session = await opened?.catch(() => null);
      opened = null;
      await session?.close();
    },
  };
}
