// DbPool: a small pool of SQLite connections to one database file.
//
// At most `max_connections` connections exist at once; each has foreign keys
// on and a busy timeout, and is used by one caller at a time. A caller that
// finds every connection in use waits up to `acquire_timeout`, then fails.
// Connections are opened on demand and kept until the pool goes away. Every
// call blocks its thread: callers on the asynchronous runtime run them on a
// worker thread.
//
// Writers take turns: a statement that writes leases through
// acquire_writer(), which holds the pool's write turn as long as the lease.
// With SQLite's default rollback journal, two connections that both read
// then try to write can each be refused at once ("database is locked")
// without the busy timeout ever applying; one writer at a time within the
// process rules that out, while readers still run side by side. A change
// that somebody waits for (a route's write, the outbox) goes before a copy
// kept in the background (the relay's cache): a background writer takes the
// turn only when no other writer waits, so that a burst of large copies costs
// a route's write the one copy under way at most, not the whole burst.
//
// The pool also keeps the counts of the file's two queues in memory
// (queue_counts.h): every writer of the file goes through it, and the write
// turn orders their changes.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "brelmor/client/error.h"
#include "brelmor/client/store/queue_counts.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

// Who asks for the write turn: a change somebody waits for, or a copy kept
// in the background, which lets every waiting change go first.
enum class WriteTurn { waited, background };

struct DbPoolOptions {
  size_t max_connections = 4;
  std::chrono::milliseconds busy_timeout{5000};
  std::chrono::milliseconds acquire_timeout{30000};
};

class DbPool {
 public:
  // A connection borrowed from the pool; it goes back when the lease ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : holds_write_turn_(other.holds_write_turn_), pool_(other.pool_), db_(other.db_) {
      other.db_ = nullptr;
      other.holds_write_turn_ = false;
    }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    sqlite3* db() const { return db_; }

   private:
    friend class DbPool;
    Lease(DbPool* pool, sqlite3* db) : pool_(pool), db_(db) {}
    // Given back after the connection. A lease may end on another thread than
    // the one that took it (a coroutine moves between runtime threads), so the
    // turn is a flag under the pool's lock, not a mutex owned by a thread.
    bool holds_write_turn_ = false;
    DbPool* pool_;
    sqlite3* db_;
  };

  // Opens the file, creating it (mode 0600) when missing, and checks that a
  // first connection opens.
  static Expected<std::shared_ptr<DbPool>, Error> open(const std::filesystem::path& file,
                                                        DbPoolOptions options = {});
  ~DbPool();
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;

  // A connection for reading, or for a statement that writes.
  Expected<Lease, Error> acquire();
  Expected<Lease, Error> acquire_writer(WriteTurn turn = WriteTurn::waited);
  const std::filesystem::path& path() const { return path_; }
  QueueCounts& queue_counts() { return queue_counts_; }

 private:
  DbPool(std::filesystem::path path, DbPoolOptions options) : path_(std::move(path)), options_(options) {}
  Expected<sqlite3*, Error> connect();
  Expected<Lease, Error> acquire_until(std::chrono::steady_clock::time_point deadline);
  void release(sqlite3* db, bool write_turn);

  std::filesystem::path path_;
  DbPoolOptions options_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::condition_variable turn_freed_;
  bool writing_ = false;       // a writer holds the turn
  size_t waited_writers_ = 0;  // writers of WriteTurn::waited waiting for it
  std::vector<sqlite3*> idle_;
  size_t open_count_ = 0;  // idle and leased
  QueueCounts queue_counts_;
};

// The database's own error text for a failed call on `db`.
Error sqlite_error(sqlite3* db);

// Runs `body` on a writer's connection inside one transaction: committed
// when it gives no error, rolled back otherwise (and when the commit itself
// fails). The rows of one change thus reach the file all together or not at
// all, whatever stops the program in between.
Status in_transaction(DbPool& pool, const std::function<Status(sqlite3*)>& body,
                      WriteTurn turn = WriteTurn::waited);
// The same for a change to the queues: `change`, filled in by `body`, is
// applied to the pool's counts once the commit has succeeded, before the
// write turn is given back.
Status in_transaction(DbPool& pool, QueueChange& change, const std::function<Status(sqlite3*)>& body);

}  // namespace brelmor::client::store
