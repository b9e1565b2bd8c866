// The end of a background task, observed: every task the program starts
// and does not wait for (acquisition, sync, the local server, each of its
// connections) ends through here, so that an error that stops one is logged
// once at error level instead of vanishing. A cancellation is a normal end.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace brelmor::client::runtime {

// True when `e` is the operation_aborted error a cancelled wait ends with.
bool is_cancellation(const std::exception_ptr& e);

// Logs "Tâche arrêtée sur une erreur" naming `task` and the error, unless
// `e` is null or a cancellation.
void log_task_failure(std::string_view task, const std::exception_ptr& e);

// A completion handler for co_spawn that does the above.
inline auto log_task_end(std::string task) {
  return [task = std::move(task)](std::exception_ptr e) { log_task_failure(task, e); };
}

}  // namespace brelmor::client::runtime
