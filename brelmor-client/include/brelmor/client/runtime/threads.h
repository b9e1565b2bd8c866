// The threads of the program, and what may run on each. The other runtime
// headers point here; a new thread or pool is added to this list first.
//
// The GTK main thread (src/main): the shell's event loop, the window and
//   the web view. It alone calls GTK and WebKit. It waits on the runtime
//   only during start-up (RuntimePool::block_on), before the window exists.
//
// The configuration thread (src/main/process_entry.cpp): once, at the very
//   start, builds the shell's generated configuration on a stack of 8 MiB
//   while the main thread waits for it, then ends.
//
// The io threads (RuntimePool, runtime_pool.h): two to four threads running
//   the one io_context. Every task is a coroutine there: the local server
//   and each of its connections, acquisition and its sources, the sync link
//   (its WebSocket included), the relay and its drain, tiles, the account
//   routes, the purge timer, the reaping of `xdg-open` children (a pidfd
//   watched like a socket). They never block: a wait is a `co_await`, and
//   the disk, the store, D-Bus and the network are reached through the
//   threads below. The one exception is the start-up, which loads the
//   settings (the file and the keyring) before any task runs.
//
// The blocking pool (blocking.h): four threads, as many as store
//   connections, for the store's statements and for file work (the settings
//   file, the session file, cached tiles, NMEA recordings, the tile purge,
//   the relay cache's writes and a new reading of the queues' counts, in
//   order, through run_in_background). No status answer waits there: the
//   status routes answer from counts held in memory. A job
//   runs to its end once started; an io_context that goes while one of its
//   coroutines awaits a job waits for the job first, as it does for a
//   remote call (runtime/detail/hand_back.h). Never a network wait: nothing there calls
//   the COP server or waits for a call to it, so that a slow server cannot
//   hold the store up. A settings save waits there for the keyring thread,
//   for at most the keyring's time limit.
//
// The remote calls thread (http/remote_client.h): every HTTP call to the COP
//   server runs there, all at once on one libcurl multi handle; each outcome
//   goes back to its caller's executor. Nothing else runs there. To look up
//   a host name the library starts a short-lived thread of its own. Each
//   kind of call has its own places, so that no kind waits behind another
//   (the others wait in order for a place of their kind, and that wait
//   counts against their time limit; a call still waiting two thirds into
//   its limit never starts, and a write that starts has a whole limit for
//   its transfer):
//   - the link's own calls (the login, and the chat channels read after
//     it): 2. The link makes one call at a time (a session that ends has its
//     call dropped before the next login starts), so one place is all it
//     takes; the second costs nothing and covers a second link in the same
//     process. No other call takes these places: a login starts as soon as
//     it is made, however slow the server is with the page's calls.
//   - the page's account calls (the account read, which reads the chat
//     channels, and the avatar upload): 6, the connections the web view
//     opens to one host, so the page's own never wait; more callers wait
//     for one another, never for the link.
//   - tiles: 6, the web view's connections; a tile is small and a slow one
//     only delays its own square of the map.
//   - the relay's drain: 1. The drain sends its rows one after the other, in
//     order, under its lock.
//   - the page's relayed calls: 16, more than the page's six connections,
//     so that only a slow server makes one wait. Then the bound is what
//     keeps calls from piling up, each holding a socket at the server and an
//     answer buffer here (up to 64 MiB): the others wait, costing only their
//     request in memory, and one that finds no place within its limit is
//     answered as off line.
//
// The keyring thread (config/secret_store.h): the calls to the desktop's
//   secret store (libsecret over D-Bus), one after the other; each caller
//   waits for its own outcome at most its time limit.
//
// GLib, GTK and WebKit start threads and processes of their own (GDBus,
// GLib's workers, the web view's helper processes); nothing of ours runs
// there.
//
// Never: a network wait on the blocking pool; a GTK call off the main
// thread; a blocking call (disk, store, D-Bus, network, sleep) on an io
// thread.
#pragma once
