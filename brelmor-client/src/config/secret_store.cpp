#include "brelmor/client/config/secret_store.h"

#include <libsecret/secret.h>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "brelmor/core/log.h"

namespace brelmor::client::config {

namespace {

constexpr std::string_view kLogTarget = "brelmor_client::config";

const SecretSchema* credential_schema() {
  // Items are matched by their attributes only, so an item stored by an
  // earlier version under another schema name is still found.
  static const SecretSchema schema = {
      "fr.zerlon.brelmor.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// The outcome of one call to the secret store.
struct Outcome {
  bool ok = false;
  std::optional<std::string> value;
  std::string error;
};

enum class Op { lookup, store, clear };

// The keyring thread: the blocking libsecret calls run there one after the
// other, so that a keyring that hangs costs one thread, not one per call.
class KeyringThread {
 public:
  // Never destroyed: a call stuck in the keyring may outlive every caller.
  static KeyringThread& instance() {
    static auto* thread = new KeyringThread;
    return *thread;
  }

  void push(std::function<void()> call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    ready_.notify_one();
  }

 private:
  KeyringThread() {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "keyring");
      for (;;) {
        std::function<void()> call;
        {
          std::unique_lock lock(mutex_);
          ready_.wait(lock, [&] { return !calls_.empty(); });
          call = std::move(calls_.front());
          calls_.pop_front();
        }
        call();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> calls_;
};

// Runs one blocking libsecret call on the keyring thread and waits at most
// `timeout` for it, the wait for calls ahead of it included: a D-Bus peer
// that never answers must not hang the caller. A call that outlives the
// wait is cancelled (one not started yet does not start) and ends alone.
Outcome call_with_timeout(Op op, std::string key, std::string value, std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Outcome outcome;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  KeyringThread::instance().push([shared, op, key = std::move(key), value = std::move(value)] {
    if (g_cancellable_is_cancelled(shared->cancellable)) return;  // its caller has gone
    Outcome out;
    GError* error = nullptr;
    const char* app = kSecretApplication.data();
    switch (op) {
      case Op::lookup: {
        gchar* found = secret_password_lookup_sync(credential_schema(), shared->cancellable, &error, "application",
                                                   app, "key", key.c_str(), nullptr);
        if (found) {
          out.value = std::string(found);
          secret_password_free(found);
        }
        break;
      }
      case Op::store: {
        std::string label("Brelmor : ");
        label += key;
        secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                   shared->cancellable, &error, "application", app, "key", key.c_str(), nullptr);
        break;
      }
      case Op::clear:
        secret_password_clear_sync(credential_schema(), shared->cancellable, &error, "application", app, "key",
                                   key.c_str(), nullptr);
        break;
    }
    if (error) {
      out.error = error->message ? error->message : "erreur inconnue";
      g_error_free(error);
    } else {
      out.ok = true;
    }
    std::lock_guard lock(shared->m);
    shared->outcome = std::move(out);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->m);
  if (!shared->cv.wait_for(lock, timeout, [&] { return shared->done; })) {
    g_cancellable_cancel(shared->cancellable);
    return Outcome{false, std::nullopt, "pas de réponse du trousseau"};
  }
  return std::move(shared->outcome);
}

}  // namespace

bool SecretStore::in_memory() const {
  std::lock_guard lock(mutex_);
  return memory_only_;
}

void SecretStore::fall_back(const std::string& cause) {
  // Called with mutex_ held.
  if (memory_only_) return;
  memory_only_ = true;
  log::warn(kLogTarget, kSecretFallbackWarning, {{"cause", cause}});
}

std::optional<std::string> SecretStore::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!memory_only_) {
    Outcome out = call_with_timeout(Op::lookup, std::string(key), {}, timeout_);
    if (out.ok) return out.value;
    fall_back(out.error);
  }
  auto it = memory_.find(key);
  if (it == memory_.end()) return std::nullopt;
  return it->second;
}

void SecretStore::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (!memory_only_) {
    Outcome out = call_with_timeout(Op::store, std::string(key), std::string(value), timeout_);
    if (out.ok) return;
    fall_back(out.error);
  }
  memory_.insert_or_assign(std::string(key), std::string(value));
}

void SecretStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!memory_only_) {
    Outcome out = call_with_timeout(Op::clear, std::string(key), {}, timeout_);
    if (out.ok) return;
    fall_back(out.error);
  }
  memory_.erase(std::string(key));
}

}  // namespace brelmor::client::config
