/*
 * Tells a task's cancellation, which stays silent, from a real failure, which is logged with the
 * task's name; the kind is found by rethrowing the stored exception and catching it by type.
 */
#include "brelmor/client/runtime/task_end.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "brelmor/core/log.h"

namespace brelmor::client::runtime {

bool is_cancellation(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& se) {
    return se.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void log_task_failure(std::string_view task, const std::exception_ptr& e) {
  if (!e || is_cancellation(e)) return;
  // Kept when the thrown value does not derive from std::exception, for instance an int.
  std::string what = "erreur inconnue";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  log::error("brelmor_client::runtime", "Tâche arrêtée sur une erreur", {{"task", std::string(task)}, {"error", what}});
}

}  // namespace brelmor::client::runtime
