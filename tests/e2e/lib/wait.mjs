// The one way the tests wait for what the program, the page or a server does:
// ask again until it has happened. Never a sleep that hopes it has.

// Asks `check` (which may be async) every 50 ms until it gives a true value,
// and returns that value. After `limitMs` it fails, naming `what` (a text, or
// a function that gives one, for a message with the last value seen). The
// limit only ends a test that is failing anyway: it is generous, so that a
// machine loaded by other builds and browsers meets it.
export async function waitFor(what, check, limitMs = 30_000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) {
      throw new Error(`${typeof what === 'function' ? what() : what}: not within ${limitMs} ms`);
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
}
