#include "brelmor/client/store/db_pool.h"

#include <fcntl.h>

#include <string>

#include "brelmor/client/files/own_files.h"

namespace brelmor::client::store {

Error sqlite_error(sqlite3* db) {
  return Error(db ? sqlite3_errmsg(db) : "out of memory");
}

namespace {

// The store holds the operator's tracks and queued messages: nobody else on
// the machine may read it. SQLite gives its journal the database's mode, so
// making the file private from its first byte covers both. The file must be
// the program's own: a symbolic link is not followed (its target's mode
// would change and the data would live outside the private folder), and
// anything but a regular file (a FIFO would block the open) is refused.
Status make_private_file(const std::filesystem::path& file) {
  auto fd = files::open_own_file(file, O_RDWR | O_CREAT);
  if (!fd) return std::move(fd).error();
  return files::make_private(fd->get());
}

}  // namespace

Expected<std::shared_ptr<DbPool>, Error> DbPool::open(const std::filesystem::path& file, DbPoolOptions options) {
  if (options.max_connections == 0) options.max_connections = 1;
  if (auto e = make_private_file(file); !e.ok()) return Unexpected{std::move(e).error()};
  std::shared_ptr<DbPool> pool(new DbPool(file, options));
  auto first = pool->connect();
  if (!first) return Unexpected{std::move(first).error()};
  std::lock_guard lock(pool->mutex_);
  pool->open_count_ = 1;
  pool->idle_.push_back(*first);
  return pool;
}

DbPool::~DbPool() {
  for (sqlite3* db : idle_) sqlite3_close_v2(db);
}

Expected<sqlite3*, Error> DbPool::connect() {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    Error e = db ? sqlite_error(db) : Error(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return Unexpected{std::move(e)};
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(options_.busy_timeout.count()));
  char* message = nullptr;
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, &message) != SQLITE_OK) {
    Error e(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close_v2(db);
    return Unexpected{std::move(e)};
  }
  return db;
}

Expected<DbPool::Lease, Error> DbPool::acquire() {
  return acquire_until(std::chrono::steady_clock::now() + options_.acquire_timeout);
}

Expected<DbPool::Lease, Error> DbPool::acquire_writer(WriteTurn turn) {
  auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
  {
    std::unique_lock lock(mutex_);
    const bool background = turn == WriteTurn::background;
    if (!background) ++waited_writers_;
    const bool free =
        turn_freed_.wait_until(lock, deadline, [&] { return !writing_ && (!background || waited_writers_ == 0); });
    if (!background) --waited_writers_;
    if (!free) {
      // A background writer may have been waiting for this one to go.
      if (!background) turn_freed_.notify_all();
      return Unexpected{Error("Aucune connexion libre à la base locale")};
    }
    writing_ = true;
  }
  auto lease = acquire_until(deadline);
  if (!lease) {
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
    }
    turn_freed_.notify_all();
    return lease;
  }
  lease->holds_write_turn_ = true;
  return lease;
}

Expected<DbPool::Lease, Error> DbPool::acquire_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (idle_.empty() && open_count_ >= options_.max_connections) {
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_count_ >= options_.max_connections)
      return Unexpected{Error("Aucune connexion libre à la base locale")};
  }
  if (!idle_.empty()) {
    sqlite3* db = idle_.back();
    idle_.pop_back();
    return Lease(this, db);
  }
  // Open a new connection outside the lock: opening touches the disk.
  ++open_count_;
  lock.unlock();
  auto db = connect();
  if (!db) {
    lock.lock();
    --open_count_;
    freed_.notify_one();
    return Unexpected{std::move(db).error()};
  }
  return Lease(this, *db);
}

void DbPool::release(sqlite3* db, bool write_turn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(db);
    if (write_turn) writing_ = false;
  }
  freed_.notify_one();
  // Every waiter: a background writer woken alone would find a waited one
  // still queued and sleep again, leaving the turn unused.
  if (write_turn) turn_freed_.notify_all();
}

namespace {

Status run_transaction(DbPool& pool, const std::function<Status(sqlite3*)>& body, WriteTurn turn,
                       QueueChange* change) {
  auto lease = pool.acquire_writer(turn);
  if (!lease) return std::move(lease).error();
  sqlite3* db = lease->db();
  // IMMEDIATE takes the write lock at once, so that no other process's
  // writer can make the commit fail half-way through the change.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db);
  Status failed = body(db);
  if (failed.ok() && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) failed = sqlite_error(db);
  if (!failed.ok() && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (failed.ok() && change) pool.queue_counts().apply(*change);
  return failed;
}

}  // namespace

Status in_transaction(DbPool& pool, const std::function<Status(sqlite3*)>& body, WriteTurn turn) {
  return run_transaction(pool, body, turn, nullptr);
}

Status in_transaction(DbPool& pool, QueueChange& change, const std::function<Status(sqlite3*)>& body) {
  return run_transaction(pool, body, WriteTurn::waited, &change);
}

DbPool::Lease::~Lease() {
  if (db_) pool_->release(db_, holds_write_turn_);
}

}  // namespace brelmor::client::store
