// One program page that several tests of a file share. Loading the page is
// most of what a browser test costs (its scripts and its map take seconds on
// a busy machine) while many tests only read it or change what they put back,
// so such tests take turns on one page instead of loading one each.
//
// `open()` (an `openProgramPage` call) runs when the first test asks for the
// page; `reset(session)`, if given, runs before each test hands it over. Each
// test gets a view of the session whose request log and dialog list start
// with that test, so that what it reads was caused by itself; `whole` is the
// session as it stands, its log from the page's load on. Page errors are not
// cut: one raised between two tests still fails the next test's check.
export function sharedProgramPage(open, { reset } = {}) {
  const shared = sharedSession(open);
  return {
    async take() {
      const session = await shared.get();
      if (reset) await reset(session);
      return testView(session);
    },
    // After the file: ends the page and its program, if they were opened.
    close: shared.close,
  };
}

// The same page without the per-test view, for files whose tests count
// from their own start themselves: `get()` opens it at the first call and
// answers the same session after, `close()` ends it in the file's `after`.
export function sharedSession(open) {
  let opening;
  return {
    get: () => (opening ??= open()),
    async close() {
      const session = await opening?.catch(() => undefined);
      opening = undefined;
      await session?.close();
    },
  };
}

function testView(session) {
  const from = session.server.requests.length;
  session.dialogs.length = 0;
  const server = Object.create(session.server, { requests: { get: () => session.server.requests.slice(from) } });
  return { ...session, server, whole: session };
}
