/*
 * Builds the shared state that handlers and background tasks work on, and answers polls for the
 * queue lengths from memory. The mutable parts sit behind shared pointers, most of them in a
 * guarded wrapper. A poll that finds the lengths incomplete starts a recount in the background and
 * returns without waiting for it.
 */
#include "brelmor/client/app_state.h"

#include "brelmor/client/relay/answer_cache.h"
#include "brelmor/client/runtime/blocking.h"

namespace brelmor::client {

AppState make_app_state(std::filesystem::path config_path, std::filesystem::path data_dir, config::ClientConfig config,
                        model::TrackMap tracks, std::shared_ptr<store::DbPool> db_pool) {
  AppState s;
  s.config_path = std::move(config_path);
  s.data_dir = std::move(data_dir);
  s.client_config = std::make_shared<runtime::Guarded<config::ClientConfig>>(std::move(config));
  // The signal starts at count 0; watchers subscribe when they start.
  s.config_changed = runtime::ChangeSignal::create();
  s.track_map = std::make_shared<runtime::Guarded<model::TrackMap>>(std::move(tracks));
  s.message_list = std::make_shared<runtime::Guarded<std::vector<model::ChatMessage>>>();
  s.client_map = std::make_shared<runtime::Guarded<mission::ClientMap>>();
  s.db_pool = std::move(db_pool);
  s.sync_status = std::make_shared<runtime::Guarded<SyncStatus>>();
  s.sensor_status = std::make_shared<runtime::Guarded<SensorStatus>>();
  s.outbox_notify = std::make_shared<runtime::WakeSignal>();
  s.reconnect_notify = std::make_shared<runtime::WakeSignal>();
  s.account_state = std::make_shared<runtime::Guarded<AccountState>>();
  s.relay_flush_lock = std::make_shared<runtime::AsyncMutex>();
  // Must come after db_pool and account_state are set: built any earlier, the cache would be
  // handed null pointers.
  s.relay_answers = std::make_shared<relay::AnswerCache>(s.db_pool, s.account_state);
  return s;
}

store::QueueReading held_queue_reading(const AppState& state) {
  // A pointer of its own, captured below by value, keeps the pool alive for the recount even if
  // the state is gone by then.
  std::shared_ptr<store::DbPool> pool = state.db_pool;
  store::QueueReading held = pool->queue_counts().get();
  // The order matters: begin_recount claims the single recount slot, so it is asked only when a
  // recount is needed. Of two polls that both find a gap, the first starts the work and the second
  // just returns what is held.
  if (!held.whole() && pool->queue_counts().begin_recount()) {
    runtime::run_in_background("comptage des files d'attente", [pool] {
      // Ended on every way out, so that a later poll may ask again.
      struct Ended {
        store::DbPool& pool;
        ~Ended() { pool.queue_counts().end_recount(); }
      } ended{*pool};
      store::recount_queues(*pool);
    });
  }
  return held;
}

}  // namespace brelmor::client
