// The acquisition supervisor: turns the settings' two sources into one run
// of tasks (the simulator when asked for, one task per distinct source, and
// the line processor, joined by a fresh line channel), and rebuilds the run
// from the new settings whenever they change. A new run starts only after
// every task of the old one has ended, so ports, sockets and files the old
// tasks held are free again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/runtime/change_signal.h"
#include "brelmor/client/runtime/session.h"

namespace brelmor::client::acquisition {

enum class SourceKind { off, simulation, replay, udp, tcp, serial };

// What a source text asks for; `argument` is the replay path, the UDP bind
// address ("0.0.0.0:" before a bare port), the TCP address or the device.
struct SourceChoice {
  SourceKind kind = SourceKind::off;
  std::string argument;
  friend bool operator==(const SourceChoice&, const SourceChoice&) = default;
};

// Classifies a source text already trimmed of white space (duplicates are
// the caller's business).
SourceChoice classify_source(std::string_view trimmed);

// The tasks of one run, cancelled and awaited together.
class TaskSet {
 public:
  void add(std::shared_ptr<runtime::Session> task) { tasks_.push_back(std::move(task)); }
  // Cancels every task, then resumes once every one of them has ended.
  boost::asio::awaitable<void> shutdown();
  const std::vector<std::shared_ptr<runtime::Session>>& tasks() const { return tasks_; }

 private:
  std::vector<std::shared_ptr<runtime::Session>> tasks_;
};

// One run from the current settings, its tasks started on `ex`. Never
// fails: whatever goes wrong inside is logged and the run goes on.
TaskSet run_acquisition(const AppState& state, const boost::asio::any_io_executor& ex);

// Runs the acquisition for the life of the process, restarting it on every
// change seen by `changes`.
boost::asio::awaitable<void> acquisition_supervisor(AppState state, runtime::ChangeReceiver changes);

}  // namespace brelmor::client::acquisition
