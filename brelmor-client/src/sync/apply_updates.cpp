/*
 * Applies incoming tracks, removals, messages and resets to the shared state and the local store.
 * Track changes go to the map first, under its write lock, and to the database afterwards through
 * run_blocking, so a store error can be returned while the map already holds the change. The sync
 * time goes the other way, store first. The track whose id is derived from the client id is left
 * alone by updates, removals and resets.
 */
#include "brelmor/client/sync/apply_updates.h"

#include <unordered_map>

#include "brelmor/client/relay/answer_cache.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/store_date.h"
#include "brelmor/client/store/sync_meta.h"
#include "brelmor/client/store/track_row_batch.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/core/log.h"
#include "brelmor/core/model/message_list.h"
#include "brelmor/core/model/track_map.h"
#include "brelmor/core/model/track_merge.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kSyncTarget = "brelmor_client::sync";

// Tracks of other kinds are held in memory but not written to the store by a batch.
bool stored_kind(model::TrackKind k) {
  return k == model::TrackKind::manual || k == model::TrackKind::point_of_interest ||
         k == model::TrackKind::emergency;
}

std::string own_id(const AppState& state) {
  return state.client_config->read([](const config::ClientConfig& c) { return model::own_ship_track_id(c.client_id); });
}

// The map's tracks by MMSI, built once per batch and kept up as the batch
// inserts; an entry that went stale (track gone or changed) is checked
// against the map at each look-up and passed over.
class MmsiIndex {
 public:
  explicit MmsiIndex(const model::TrackMap& map) {
    ids_.reserve(map.size());
    // Several tracks may share an MMSI, hence the multimap; tracks without one are left out.
    for (const auto& [id, t] : map)
      if (t.mmsi) ids_.emplace(*t.mmsi, id);
  }
  void add(const model::Track& t) {
    if (t.mmsi) ids_.emplace(*t.mmsi, t.id);
  }
  // A held track of the same MMSI with another id, not an own ship.
  std::optional<std::string> find(const model::TrackMap& map, const model::Track& incoming) const {
    // Reads the MMSI without a check, so the caller must make sure that there is one.
    auto [b, e] = ids_.equal_range(*incoming.mmsi);
    for (auto it = b; it != e; ++it) {
      // The same id is a plain update of that track, not a merge.
      if (it->second == incoming.id) continue;
      const model::Track* held = model::track_map_find(map, it->second);
      // Entries are not erased when a merge removes a track, so the map has the last word on
      // whether this one still holds.
      if (held && held->mmsi == incoming.mmsi && held->track_type != model::TrackKind::ownship) return it->second;
    }
    return std::nullopt;
  }

 private:
  std::unordered_multimap<uint32_t, std::string> ids_;
};

}  // namespace

asio::awaitable<Status> apply_track_update(const AppState& state, std::vector<model::Track> incoming,
                                           std::chrono::nanoseconds* write_lock_held) {
  if (incoming.empty()) co_return Status();
  const std::string own = own_id(state);

  // Copies for the store are made before the lock is taken; the few that
  // the batch changes under the lock are fixed there.
  std::vector<std::optional<model::Track>> copies(incoming.size());
  for (size_t i = 0; i < incoming.size(); ++i)
    if (stored_kind(incoming[i].track_type) && incoming[i].id != own) copies[i] = incoming[i];

  std::vector<store::TrackRowChange> rows;
  rows.reserve(incoming.size());
  const auto locked_at = std::chrono::steady_clock::now();
  state.track_map->write([&](model::TrackMap& map) {
    // Built at the first track that needs it, so a batch without MMSIs does not scan the map.
    std::optional<MmsiIndex> index;
    for (size_t i = 0; i < incoming.size(); ++i) {
      model::Track& t = incoming[i];
      if (t.id == own) continue;

      if (t.track_type != model::TrackKind::ownship && t.mmsi) {
        if (!index) index.emplace(map);
        if (auto match = index->find(map, t)) {
          // Example: the map holds id A with some MMSI and B arrives with the same one. A is taken
          // out, merged with B and committed back, and the ids no longer used are queued for
          // deletion.
          if (auto local = model::track_map_remove(map, *match)) {
            model::merge_tracks(*local, t);
            // The merged track is stored, not copies[i], which holds the incoming track alone.
            if (stored_kind(local->track_type)) rows.push_back({{}, *local});
            // The ids the vessel had and no longer has leave memory and store.
            auto former = model::merge_former_ids(*local, *match, t.id);
            // Must come before local is moved from below; it lets later tracks of this batch find
            // the merged one.
            index->add(*local);
            model::track_map_commit_merge(map, former, std::move(*local));
            // The deletes follow the upsert in the list and are written in that order.
            for (auto& id : former)
              if (id != own) rows.push_back({id, {}});
            continue;
          }
        }
      }

      if (const model::Track* held = model::track_map_find(map, t.id)) {
        // An update older than the held track is dropped: one from 12:03 does not replace one from
        // 12:05. Equal times go through.
        if (held->updated_at > t.updated_at) continue;
        // A placeholder label does not replace a real one. The store copy was made before the
        // lock, so it needs the same correction.
        if (model::is_placeholder_label(t.label, t.mmsi) && !model::is_placeholder_label(held->label, held->mmsi)) {
          t.label = held->label;
          if (copies[i]) copies[i]->label = held->label;
        }
      }
      if (copies[i]) rows.push_back({{}, std::move(copies[i])});
      // Indexed while t is still whole, since the insert below moves it.
      if (index) index->add(t);
      // Copied out first, because t is moved in the same call.
      std::string id = t.id;
      model::track_map_insert(map, std::move(id), std::move(t));
    }
  });
  if (write_lock_held) *write_lock_held = std::chrono::steady_clock::now() - locked_at;

  if (rows.empty()) co_return Status();
  std::shared_ptr<store::DbPool> pool = state.db_pool;
  // The lambda refers to pool and rows in the coroutine's frame, which lives until the awaited
  // write is done.
  co_return co_await runtime::run_blocking([&] { return store::write_track_rows(*pool, rows); });
}

// Lists held tracks that neither come from this client nor appear in listed. With A, B and C held,
// C from this client and only A listed, the result is B.
std::vector<std::string> unconfirmed_track_ids(const model::TrackMap& map, std::string_view client_id,
                                               const std::unordered_set<std::string>& listed) {
  std::vector<std::string> out;
  for (const auto& [id, t] : map)
    if (t.source_id != client_id && !listed.count(id)) out.push_back(id);
  return out;
}

asio::awaitable<Status> apply_track_removed(const AppState& state, std::string id) {
  if (id == own_id(state)) co_return Status();
  // An id the map does not hold still goes on to the store, where its row is deleted if there is
  // one.
  state.track_map->write([&](model::TrackMap& map) { model::track_map_remove(map, id); });
  std::shared_ptr<store::DbPool> pool = state.db_pool;
  co_return co_await runtime::run_blocking([&] { return store::delete_stored_track(*pool, id); });
}

void merge_chat_messages(const AppState& state, std::vector<model::ChatMessage> incoming) {
  state.message_list->write(
      [&](std::vector<model::ChatMessage>& list) { model::merge_chat_messages(list, std::move(incoming)); });
}

model::ChatMessage alert_message(const model::Alert& alert) { return model::alert_to_chat_message(alert); }

asio::awaitable<Status> save_last_sync(const AppState& state, DateTime server_time) {
  std::shared_ptr<store::DbPool> pool = state.db_pool;
  const std::string text = store::store_date_text(server_time);
  // Stored before the status is changed, so a failed write does not show a sync time that was not
  // saved.
  if (auto e = co_await runtime::run_blocking([&] { return store::meta_set(*pool, "last_sync", text); });
      !e.ok())
    co_return e;
  state.sync_status->write([&](SyncStatus& s) { s.last_sync = server_time; });
  co_return Status();
}

// Memory is cleared first and stays cleared if the store reset then fails. The client's own track
// and those of kind ownship remain in the map.
asio::awaitable<Status> reset_local_caches(const AppState& state, CacheReset reason) {
  const std::string own = own_id(state);
  state.track_map->write([&](model::TrackMap& map) {
    map.erase_if([&](const auto& entry) {
      return entry.first != own && entry.second.track_type != model::TrackKind::ownship;
    });
  });
  state.client_map->write([](mission::ClientMap& units) { units.clear(); });
  state.message_list->write([](std::vector<model::ChatMessage>& list) { list.clear(); });
  // Through the relay's answer cache: the answers it still holds for the
  // table go with it, and none written afterwards can bring a row back.
  std::shared_ptr<relay::AnswerCache> answers = state.relay_answers;
  // Pending writes are dropped only when the account changes; for another reason they stay queued.
  const store::RelayWrites relay =
      reason == CacheReset::account_change ? store::RelayWrites::drop : store::RelayWrites::keep;
  auto dropped = co_await runtime::run_blocking([&] { return answers->reset(relay); });
  if (!dropped) co_return std::move(dropped).error();
  if (*dropped > 0)
    log::warn(kSyncTarget, std::to_string(*dropped) + " écriture(s) en attente abandonnée(s) : changement de compte");
  co_return Status();
}

}  // namespace brelmor::client::sync
